#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/random.hpp"

using namespace platform;

TEST(SplitMix64, StepAddsGammaAndMixesTheNewSeed) {
  SplitMix64 g(0x0123456789abcdefULL, 0x9e3779b97f4a7c15ULL);
  auto [x, g1] = g.next();
  EXPECT_EQ(g1.seed(), 0x0123456789abcdefULL + 0x9e3779b97f4a7c15ULL);
  EXPECT_EQ(g1.gamma(), g.gamma());
  EXPECT_EQ(x, mix64(g1.seed()));
  // The seed wraps modulo 2^64.
  SplitMix64 top(~0ULL, 3);
  EXPECT_EQ(top.next().second.seed(), 2u);
  // Gamma is always odd.
  EXPECT_EQ(SplitMix64(0, 8).gamma(), 9u);
}

TEST(SplitMix64, MixerIsTheMurmurFinaliser) {
  EXPECT_EQ(mix64(0), 0u);
  // Steps of the finaliser written out for one input.
  std::uint64_t z = 1;
  z ^= z >> 33;
  z *= 0xff51afd7ed558ccdULL;
  z ^= z >> 33;
  z *= 0xc4ceb9fe1a85ec53ULL;
  z ^= z >> 33;
  EXPECT_EQ(mix64(1), z);
  // A bijection: no two of many consecutive inputs collide.
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t i = 0; i < 100000; ++i) seen.insert(mix64(i));
  EXPECT_EQ(seen.size(), 100000u);
}

TEST(GlobalRandom, DrawsFollowTheSharedState) {
  SplitMix64 start(42, 0x9e3779b97f4a7c15ULL);
  detail::setGlobalRandomState(start);
  SplitMix64 g = start;
  for (int i = 0; i < 5; ++i) {
    auto [x, next] = g.next();
    EXPECT_EQ(randomWord64(), x);
    g = next;
  }
  EXPECT_EQ(detail::globalRandomState(), g);
}

// Every draw is one atomic step: concurrent draws never repeat and none is lost.
TEST(GlobalRandom, ConcurrentDrawsAreDistinct) {
  SplitMix64 start(7, 0xda942042e4dd58b5ULL);
  detail::setGlobalRandomState(start);
  constexpr int kThreads = 16, kDraws = 20000;
  std::vector<std::vector<std::uint64_t>> out(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&out, t] {
      for (int i = 0; i < kDraws; ++i) out[t].push_back(randomWord64());
    });
  for (auto& t : ts) t.join();
  std::vector<std::uint64_t> all;
  for (auto& v : out) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(detail::globalRandomState().seed(), start.seed() + std::uint64_t{kThreads} * kDraws * start.gamma());
  // Exactly the numbers of the sequential walk were handed out.
  std::vector<std::uint64_t> expected;
  SplitMix64 g = start;
  for (int i = 0; i < kThreads * kDraws; ++i) {
    auto [x, next] = g.next();
    expected.push_back(x);
    g = next;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

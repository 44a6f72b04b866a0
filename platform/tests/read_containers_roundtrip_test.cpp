// Random containers, containers of containers among them, shown and read back (the forms,
// precedence, malformed input and lexemes: read_containers_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/read_containers.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

// The fixed seed lets a failure be repeated with the same build. All the helpers below draw from
// this one generator, so adding or moving a draw changes every later value.
std::mt19937_64 rng(20261217);

// The remainder is 0 to 2000, so the result runs from -1000 to 1000. The cast comes before the
// subtraction, which would wrap around on the unsigned type.
Int anyInt() { return static_cast<Int>(rng() % 2001) - 1000; }
// Mostly characters that need an escape, take several bytes in UTF-8, or could be mistaken for the
// end of a literal or list.
Char anyChar() {
  static const Char cs[] = {U'a', U'"', U'\\', U'\n', U'\x01', U'é', U'😀', U' ', U'\'', U']'};
  return cs[rng() % std::size(cs)];
}
// Zero to four letters out of three, so empty strings and repeated map keys turn up often.
std::string anyString() {
  std::string s;
  for (std::size_t n = rng() % 5; n > 0; --n) s += static_cast<char>('a' + rng() % 3);
  return s;
}
// A quarter of the draws are forced to zero, so that empty containers are common; the others give
// 0 to 39.
std::size_t anySize() { return rng() % 4 == 0 ? 0 : rng() % 40; }

template <class T, class Gen>
std::vector<T> anyVector(Gen g, std::size_t n) {
  std::vector<T> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(g());
  return v;
}

// The depth bounds the recursion: at 0 a node gets no children, otherwise up to three. A call with
// 3 therefore makes at most 1 + 3 + 9 + 27 = 40 nodes.
Tree<Int> anyTree(int depth) {
  std::vector<Tree<Int>> kids;
  if (depth > 0)
    for (std::size_t n = rng() % 4; n > 0; --n) kids.push_back(anyTree(depth - 1));
  return Tree<Int>(Lazy<Int>(anyInt()), fromVector(kids));
}

// show, then read back: the same value and the same text, at precedence 0 and 11, on its own,
// in Just and in a pair.
template <class T>
void roundTrips(const T& v) {
  std::string s = show(v);
  auto back = readMaybe<T>(s);
  ASSERT_TRUE(back.has_value()) << s;
  EXPECT_TRUE(*back == v) << s;
  // Comparing the text as well catches what == cannot see, such as the sign of a zero.
  EXPECT_EQ(show(*back), s);

  std::string at11;
  showsPrec(11, v, at11);
  auto r = readsPrec<T>(11, at11);
  ASSERT_EQ(r.size(), 1u) << at11;
  // The second member is the position where the reading ended, so this asks that the whole text
  // was used.
  EXPECT_EQ(r[0].second, at11.size());
  EXPECT_TRUE(r[0].first == v) << at11;

  std::optional<T> just(v);
  auto j = readMaybe<std::optional<T>>(show(just));
  // The outer has_value says that the text parsed, the inner one that it parsed to a Just; both
  // must hold before the double dereference.
  ASSERT_TRUE(j.has_value() && j->has_value()) << show(just);
  EXPECT_TRUE(**j == v) << show(just);

  std::pair<T, Int> pair(v, -1);
  auto p = readMaybe<std::pair<T, Int>>(show(pair));
  ASSERT_TRUE(p.has_value()) << show(pair);
  EXPECT_TRUE(p->first == v && p->second == -1) << show(pair);
}

}  // namespace

TEST(ReadContainers, RoundTripsRandomContents) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::size_t n = anySize();
    roundTrips(Seq<Int>::fromVector(anyVector<Int>(anyInt, n)));
    roundTrips(Seq<Char>::fromVector(anyVector<Char>(anyChar, n)));
    std::vector<std::pair<Int, std::string>> kv;
    for (std::size_t i = 0; i < n; ++i) kv.emplace_back(anyInt(), anyString());
    roundTrips(Map<Int, std::string>::fromList(kv));
    roundTrips(IntMap<std::string>::fromList(kv));
    roundTrips(HashMap<Int, std::string>::fromList(kv));
    std::vector<std::pair<std::string, double>> sd;
    // Eighths are exact in binary, for example -3 / 8 = -0.375, so no rounding enters before the
    // value is shown.
    for (std::size_t i = 0; i < n; ++i) sd.emplace_back(anyString(), static_cast<double>(anyInt()) / 8);
    roundTrips(Map<std::string, double>::fromList(sd));
    roundTrips(HashMap<std::string, double>::fromList(sd));
    roundTrips(Vector<Int>::fromStdVector(anyVector<Int>(anyInt, n)));
    roundTrips(Vector<Char>::fromStdVector(anyVector<Char>(anyChar, n)));
    roundTrips(NonEmpty<Int>(Lazy<Int>(anyInt()), fromVector(anyVector<Int>(anyInt, n))));
    roundTrips(NonEmpty<Char>(Lazy<Char>(anyChar()), fromVector(anyVector<Char>(anyChar, n))));
    roundTrips(anyTree(3));
    roundTrips(Identity<Int>{anyInt()});
    // Containers inside containers.
    roundTrips(Identity<Seq<Int>>{Seq<Int>::fromVector(anyVector<Int>(anyInt, n))});
    // The inner lists hold at most two elements, which keeps the text short while the outer size
    // goes up to 39.
    roundTrips(Seq<NonEmpty<Int>>::fromVector(anyVector<NonEmpty<Int>>(
        [] { return NonEmpty<Int>(Lazy<Int>(anyInt()), fromVector(anyVector<Int>(anyInt, rng() % 3))); }, n)));
    roundTrips(Tree<Identity<Map<Int, Int>>>(
        Lazy<Identity<Map<Int, Int>>>(
            Identity<Map<Int, Int>>{Map<Int, Int>::fromList(std::vector<std::pair<Int, Int>>{{anyInt(), anyInt()}})}),
        List<Tree<Identity<Map<Int, Int>>>>()));
    // The remainder limits this to four trees, each at most three levels deep.
    roundTrips(Vector<Tree<Int>>::fromStdVector(anyVector<Tree<Int>>([] { return anyTree(2); }, n % 5)));
    roundTrips(IntMap<Vector<std::optional<Int>>>::fromList(
        {{anyInt(), Vector<std::optional<Int>>::fromStdVector({std::nullopt, anyInt()})}}));
  }
}

// Indexed mapping, folding and traversal: edge cases per container, agreement with the plain
// forms when the index is ignored, strictness and laziness of the folds, long walks.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/list.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"

using namespace platform;

namespace {

using Pairs = std::vector<std::pair<Int, Int>>;

// Records each (index, element) pair that f sees, in the order it is called.
State<Pairs, Int> record(Int i, Int x) {
  return {[i, x](Pairs s) {
    s.emplace_back(i, x);
    return std::pair<Int, Pairs>(x * 10, std::move(s));
  }};
}

List<Int> randomList(std::mt19937& gen, Int maxLen) {
  std::uniform_int_distribution<Int> len(0, maxLen), val(-50, 50);
  std::vector<Int> v(static_cast<std::size_t>(len(gen)));
  for (auto& x : v) x = val(gen);
  return fromVector(v);
}

// ---- lists ----------------------------------------------------------------------------------

TEST(WithIndexList, EdgeCases) {
  const List<Int> empty;
  const List<Int> abc{7, 8, 9};
  struct Case {
    const char* name;
    std::vector<Int> got;
    std::vector<Int> want;
  };
  auto tag = [](Int i, Int x) { return 100 * i + x; };
  const Case cases[] = {
      {"imap empty", toVector(imap(tag, empty)), {}},
      {"imap", toVector(imap(tag, abc)), {7, 108, 209}},
      {"ifoldMap indices", toVector(ifoldMap([](Int i, Int) { return List<Int>{i}; }, abc)), {0, 1, 2}},
      {"ifoldMap_ indices", toVector(ifoldMap_([](Int i, Int) { return List<Int>{i}; }, abc)), {0, 1, 2}},
      {"ifoldr", toVector(ifoldr([](Int i, Int x, const Lazy<List<Int>>& r) { return cons<Int>(i * x, r.force()); },
                                 List<Int>(), abc)),
       {0, 8, 18}},
      {"ifoldr_", toVector(ifoldr_([](Int i, Int x, List<Int> acc) { return cons<Int>(i + x, acc); }, List<Int>(), abc)),
       {7, 9, 11}},
      {"ifoldl", toVector(ifoldl([](Int i, List<Int> acc, Int x) { return cons<Int>(i + x, acc); }, List<Int>(), abc)),
       {11, 9, 7}},
      {"ifoldl_", toVector(ifoldl_([](Int i, List<Int> acc, Int x) { return cons<Int>(i - x, acc); }, List<Int>(), abc)),
       {-7, -7, -7}},
      {"itoList", toVector(platform::map([](const std::pair<Int, Int>& p) { return p.first * 1000 + p.second; }, itoList(abc))),
       {7, 1008, 2009}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(ifoldl_([](Int, Int acc, Int x) { return acc + x; }, Int{5}, empty), 5);
  EXPECT_EQ(ifoldr_([](Int, Int x, Int acc) { return acc + x; }, Int{5}, empty), 5);
  EXPECT_EQ(ifoldr([](Int, Int x, const Lazy<Int>& r) { return x + r.force(); }, Int{5}, empty), 5);
}

TEST(WithIndexList, ItraverseRecordsIndicesInOrder) {
  const auto r = runState(itraverse(record, List<Int>{4, 5, 6}), Pairs{});
  EXPECT_EQ(toVector(r.first), (std::vector<Int>{40, 50, 60}));
  EXPECT_EQ(r.second, (Pairs{{0, 4}, {1, 5}, {2, 6}}));
  // Maybe: the first Nothing wins.
  auto half = [](Int i, Int x) { return x % 2 == 0 ? std::optional<Int>(x / 2 + i) : std::nullopt; };
  EXPECT_EQ(itraverse(half, List<Int>{2, 4}).value(), (List<Int>{1, 3}));
  EXPECT_FALSE(itraverse(half, List<Int>{2, 3}).has_value());
}

// Each indexed form equals the plain one when f ignores the index.
TEST(WithIndexList, AgreesWithPlainFormsOnRandomLists) {
  std::mt19937 gen(20261217);
  for (int round = 0; round < 200; ++round) {
    const List<Int> xs = randomList(gen, 30);
    auto g = [](Int x) { return 3 * x - 1; };
    EXPECT_EQ(imap([g](Int, Int x) { return g(x); }, xs), fmap(g, xs));
    auto one = [](Int x) { return List<Int>{x}; };
    EXPECT_EQ(ifoldMap([one](Int, Int x) { return one(x); }, xs), foldMap(one, xs));
    EXPECT_EQ(ifoldMap_([one](Int, Int x) { return one(x); }, xs), foldMap_(one, xs));
    auto minus = [](Int acc, Int x) { return 2 * acc - x; };
    EXPECT_EQ(ifoldl([minus](Int, Int acc, Int x) { return minus(acc, x); }, Int{1}, xs), foldl(minus, Int{1}, xs));
    EXPECT_EQ(ifoldl_([minus](Int, Int acc, Int x) { return minus(acc, x); }, Int{1}, xs), foldl_(minus, Int{1}, xs));
    auto rminus = [](Int x, Int acc) { return x - 2 * acc; };
    EXPECT_EQ(ifoldr_([rminus](Int, Int x, Int acc) { return rminus(x, acc); }, Int{1}, xs), foldr_(rminus, Int{1}, xs));
    auto lazyMinus = [](Int x, const Lazy<Int>& r) { return x - 2 * r.force(); };
    EXPECT_EQ(ifoldr([lazyMinus](Int, Int x, const Lazy<Int>& r) { return lazyMinus(x, r); }, Int{1}, xs),
              foldr(lazyMinus, Int{1}, xs));
    auto st = [](Int x) { return record(0, x); };
    EXPECT_EQ(runState(itraverse([st](Int, Int x) { return st(x); }, xs), Pairs{}),
              runState(traverse(st, xs), Pairs{}));
    // and the indices are the positions
    Int n = 0;
    for (const auto& p : itoList(xs)) EXPECT_EQ(p.first, n++);
    EXPECT_EQ(n, length(xs));
  }
}

// ---- optional values ----------------------------------------------------------------------------

TEST(WithIndexMaybe, EdgeCases) {
  const std::optional<Int> none;
  const std::optional<Int> some(4);
  auto f = [](Unit, Int x) { return x + 1; };
  EXPECT_EQ(imap(f, none), std::nullopt);
  EXPECT_EQ(imap(f, some), std::optional<Int>(5));
  EXPECT_EQ(ifoldMap([](Unit, Int x) { return std::to_string(x); }, none), "");
  EXPECT_EQ(ifoldMap_([](Unit, Int x) { return std::to_string(x); }, some), "4");
  EXPECT_EQ(ifoldr([](Unit, Int x, const Lazy<Int>& r) { return x * r.force(); }, Int{3}, some), 12);
  EXPECT_EQ(ifoldl([](Unit, Int acc, Int x) { return acc - x; }, Int{3}, some), -1);
  EXPECT_EQ(ifoldr_([](Unit, Int x, Int acc) { return x - acc; }, Int{3}, some), 1);
  EXPECT_EQ(ifoldl_([](Unit, Int acc, Int x) { return acc - x; }, Int{3}, none), 3);
  const auto r = runState(itraverse([](Unit, Int x) { return record(0, x); }, some), Pairs{});
  EXPECT_EQ(r.first, std::optional<Int>(40));
  EXPECT_EQ(r.second, (Pairs{{0, 4}}));
  EXPECT_EQ(itraverse([](Unit, Int x) { return List<Int>{x, -x}; }, none), (List<std::optional<Int>>{std::nullopt}));
}

// ---- strictness and laziness ----------------------------------------------------------------------

// A strict fold evaluates a deferred accumulator at every step; the lazy left fold does not.
TEST(WithIndexFolds, StrictFoldsEvaluateEveryStep) {
  const List<Int> xs{1, 2, 3};
  std::vector<Int> seen;
  auto step = [&seen](Int i, Lazy<Int> acc, Int x) {
    return Lazy<Int>::defer([&seen, i, acc, x]() -> Int {
      const Int v = acc.force() + x;
      seen.push_back(i);
      return v;
    });
  };
  const Lazy<Int> lazyResult = ifoldl(step, Lazy<Int>(0), xs);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(lazyResult.force(), 6);
  EXPECT_EQ(seen, (std::vector<Int>{0, 1, 2}));
  seen.clear();
  const Lazy<Int> strictResult = ifoldl_(step, Lazy<Int>(0), xs);
  EXPECT_EQ(seen, (std::vector<Int>{0, 1, 2}));
  EXPECT_TRUE(strictResult.isEvaluated());
  seen.clear();
  const Lazy<Int> rightResult =
      ifoldr_([&seen](Int i, Int x, Lazy<Int> acc) {
        return Lazy<Int>::defer([&seen, i, acc, x]() -> Int {
          seen.push_back(i);
          return acc.force() + x;
        });
      }, Lazy<Int>(0), xs);
  EXPECT_EQ(seen, (std::vector<Int>{2, 1, 0}));
  EXPECT_EQ(rightResult.force(), 6);
  // A failing start value surfaces in the strict fold even over an empty list.
  const Lazy<Int> bad = Lazy<Int>::defer([]() -> Int { error("bad start"); });
  EXPECT_THROW((void)ifoldl_(step, bad, List<Int>()), FatalError);
  EXPECT_NO_THROW((void)ifoldl(step, bad, List<Int>()));
}

TEST(WithIndexFolds, RightFoldsStopEarlyOnInfiniteLists) {
  const List<Int> naturals = iterate([](Int x) { return x + 1; }, Lazy<Int>(0));
  // The first index whose element exceeds 1000.
  const Int first = ifoldr([](Int i, Int x, const Lazy<Int>& r) { return x > 1000 ? i : r.force(); }, Int{-1}, naturals);
  EXPECT_EQ(first, 1001);
  const List<Int> firstIndices = ifoldMap([](Int i, Int) { return List<Int>{i}; }, naturals);
  EXPECT_EQ(toVector(take(4, firstIndices)), (std::vector<Int>{0, 1, 2, 3}));
  EXPECT_EQ(toVector(take(3, imap([](Int i, Int x) { return i + x; }, naturals))), (std::vector<Int>{0, 2, 4}));
}

// ---- long walks ------------------------------------------------------------------------------------

constexpr Int kLong = 1'000'000;

TEST(WithIndexLong, MillionElementWalks) {
  const List<Int> xs = enumFromTo(0, kLong - 1);
  EXPECT_EQ(ifoldl_([](Int i, Int acc, Int x) { return acc + i - x; }, Int{0}, xs), 0);
  EXPECT_EQ(ifoldr_([](Int i, Int x, Int acc) { return acc + i + x; }, Int{0}, xs), kLong * (kLong - 1));
  EXPECT_EQ(ifoldl([](Int i, Int acc, Int) { return acc + i; }, Int{0}, xs), kLong * (kLong - 1) / 2);
  // A right fold that forces every rest: a million nested steps.
  EXPECT_EQ(ifoldr([](Int i, Int, const Lazy<Int>& r) { return r.force() + i; }, Int{0}, xs), kLong * (kLong - 1) / 2);
  EXPECT_EQ(length(imap([](Int i, Int x) { return i + x; }, xs)), kLong);
  EXPECT_EQ(ifoldMap_([](Int i, Int) { return std::optional<std::string>(i == kLong - 1 ? "end" : ""); }, xs),
            std::optional<std::string>("end"));
  const auto r = runState(itraverse(record, xs), Pairs{});
  EXPECT_EQ(r.second.size(), static_cast<std::size_t>(kLong));
  EXPECT_EQ(r.second.back(), (std::pair<Int, Int>(kLong - 1, kLong - 1)));
}

}  // namespace

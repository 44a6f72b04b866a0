// Traversals of long containers in every effect context: results, the order in which f is
// called, and no deep recursion at 1e6 elements (1e5 under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/foldable.hpp"
#include "platform/hash_map.hpp"
#include "platform/identity.hpp"
#include "platform/int_map.hpp"
#include "platform/list.hpp"
#include "platform/map.hpp"
#include "platform/non_empty.hpp"
#include "platform/seq.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/tree.hpp"
#include "platform/vector.hpp"
#include "scale.hpp"

using namespace platform;

namespace {

constexpr Int kLong = test_support::scaled(1'000'000);

// Builds each container of 0..n-1 (as values; keys the same for the maps).
struct ListOf {
  static List<Int> make(Int n) { return enumFromTo(0, n - 1); }
};
struct SeqOf {
  static Seq<Int> make(Int n) { return Seq<Int>::fromList(enumFromTo(0, n - 1)); }
};
struct VectorOf {
  static Vector<Int> make(Int n) { return Vector<Int>::fromList(enumFromTo(0, n - 1)); }
};
std::vector<std::pair<Int, Int>> pairs(Int n) {
  std::vector<std::pair<Int, Int>> kv;
  for (Int i = 0; i < n; ++i) kv.emplace_back(i, i);
  return kv;
}
struct HashMapOf {
  static HashMap<Int, Int> make(Int n) { return HashMap<Int, Int>::fromList(pairs(n)); }
};
struct IntMapOf {
  static IntMap<Int> make(Int n) { return IntMap<Int>::fromList(pairs(n)); }
};
struct MapOf {
  static Map<Int, Int> make(Int n) { return Map<Int, Int>::fromList(pairs(n)); }
};

template <class C>
class LongTraversal : public ::testing::Test {};
using Containers = ::testing::Types<ListOf, SeqOf, VectorOf, HashMapOf, IntMapOf, MapOf>;
TYPED_TEST_SUITE(LongTraversal, Containers);

// A state traversal numbers the elements in the container's order; f sees that order too.
TYPED_TEST(LongTraversal, StateNumbersTheElementsInOrder) {
  auto xs = TypeParam::make(kLong);
  std::vector<Int> order = toVector(toList(xs));
  ASSERT_EQ(static_cast<Int>(order.size()), kLong);

  std::vector<Int> calls;
  calls.reserve(order.size());
  auto number = [&calls](Int x) {
    calls.push_back(x);
    return State<Int, std::pair<Int, Int>>{[x](Int s) { return std::pair<std::pair<Int, Int>, Int>({s, x}, s + 1); }};
  };
  auto [numbered, next] = runState(traverse(number, xs), 100);
  EXPECT_EQ(calls, order);
  EXPECT_EQ(next, 100 + kLong);
  std::vector<std::pair<Int, Int>> got = toVector(toList(numbered));
  ASSERT_EQ(got.size(), order.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].first, 100 + static_cast<Int>(i)) << i;
    ASSERT_EQ(got[i].second, order[i]) << i;
  }
}

// The other contexts over the same containers: Maybe stops at the first Nothing, Either at the
// first Left, Identity and Const keep every element.
TYPED_TEST(LongTraversal, EveryContext) {
  constexpr Int n = kLong / 10;
  auto xs = TypeParam::make(n);
  std::vector<Int> order = toVector(toList(xs));

  auto doubled = traverse([](Int x) { return std::optional<Int>(2 * x); }, xs);
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(sum(*doubled), 2 * sum(xs));
  EXPECT_EQ(traverse([](Int x) { return x == n / 2 ? std::optional<Int>() : std::optional<Int>(x); }, xs),
            std::nullopt);

  using E = Either<std::string, Int>;
  auto firstBad = traverse([](Int x) { return x % 3 == 2 ? E::Left(std::to_string(x)) : E::Right(x); }, xs);
  ASSERT_TRUE(firstBad.isLeft());
  Int expected = -1;
  for (Int x : order)
    if (x % 3 == 2) {
      expected = x;
      break;
    }
  EXPECT_EQ(firstBad.left(), std::to_string(expected));

  auto same = runIdentity(traverse([](Int x) { return Identity<Int>{x}; }, xs));
  EXPECT_EQ(toVector(toList(same)), order);

  auto seen = getConst(traverse([](Int x) { return Const<std::vector<Int>, Unit>{{x}}; }, xs));
  EXPECT_EQ(seen, order);
}

// A context of one's own goes through the general combination: a writer that logs.
template <class A>
struct Logged {
  A value;
  List<Int> log;
};
struct LoggedF {
  template <class A>
  using apply = Logged<A>;
};

}  // namespace

template <class A>
struct platform::Unapply<Logged<A>> {
  using tag = LoggedF;
  using arg = A;
};
template <>
struct platform::Functor<LoggedF> : FunctorDefaults<LoggedF> {
  template <class Fn, class A>
  static Logged<ResultOf<Fn, A>> fmap(Fn f, const Logged<A>& x) {
    return {f(x.value), x.log};
  }
};
template <>
struct platform::Applicative<LoggedF> : ApplicativeDefaults<LoggedF> {
  template <class A>
  static Logged<A> pure(A x) {
    return {std::move(x), List<Int>()};
  }
  template <class Fn, class A, class B>
  static Logged<ResultOf<Fn, A, B>> liftA2(Fn f, const Logged<A>& a, const Logged<B>& b) {
    // Keeps only the newest entry, so that each step costs the same.
    return {f(a.value, b.value), b.log.null() ? a.log : b.log};
  }
};

namespace {

TEST(Traversal, ContextWithoutItsOwnLoop) {
  std::vector<Int> calls;
  auto logged = traverse(
      [&calls](Int x) {
        calls.push_back(x);
        return Logged<Int>{x * x, List<Int>{x}};
      },
      enumFromTo(1, kLong));
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kLong));
  EXPECT_EQ(calls.front(), 1);
  EXPECT_EQ(calls.back(), kLong);
  EXPECT_EQ(length(logged.value), kLong);
  EXPECT_EQ(index(logged.value, kLong - 1), kLong * kLong);
  EXPECT_EQ(logged.log.head(), kLong);
}

// Lists as a context: every combination, produced on demand, the first element slowest.
TEST(Traversal, ListContextCombinations) {
  auto choices = traverse([](Int x) { return List<Int>{x, -x}; }, Vector<Int>{1, 2, 3});
  EXPECT_EQ(show(choices), "[[1,2,3],[1,2,-3],[1,-2,3],[1,-2,-3],[-1,2,3],[-1,2,-3],[-1,-2,3],[-1,-2,-3]]");
  // An infinite choice list in the last position: combinations still come out in order.
  auto endless =
      traverse([](Int x) { return x == 1 ? List<Int>{7} : iterate([](Int y) { return y + 1; }, Lazy<Int>(0)); },
               List<Int>{1, 2});
  EXPECT_EQ(show(take(3, endless)), "[[7,0],[7,1],[7,2]]");
  EXPECT_EQ(show(traverse([](Int x) { return x == 2 ? List<Int>() : List<Int>{x}; }, List<Int>{1, 2, 3})), "[]");
  EXPECT_EQ(show(traverse([](Int x) { return List<Int>{x}; }, List<Int>())), "[[]]");
  // One long combination.
  auto one = traverse([](Int x) { return List<Int>{x}; }, enumFromTo(1, kLong));
  EXPECT_EQ(length(one.head()), kLong);
}

// Trees, non-empty lists: pre-order and head-first, at depth and width 1e6.
TEST(Traversal, TreesAndNonEmptyLists) {
  Tree<Int> path(Lazy<Int>(kLong - 1), List<Tree<Int>>());
  for (Int i = kLong - 2; i >= 0; --i) path = Tree<Int>(Lazy<Int>(i), List<Tree<Int>>{path});
  Tree<Int> small(Lazy<Int>(0), List<Tree<Int>>{Tree<Int>(Lazy<Int>(1), List<Tree<Int>>{Tree<Int>(2)}), Tree<Int>(3)});

  for (const Tree<Int>& t : {path, small}) {
    std::vector<Int> calls;
    auto number = [&calls](Int x) {
      calls.push_back(x);
      return State<Int, Int>{[x](Int s) { return std::pair<Int, Int>(s * 10 + x, s + 1); }};
    };
    auto [out, next] = runState(traverse(number, t), 0);
    std::vector<Int> order = toVector(flatten(t));
    EXPECT_EQ(calls, order);
    EXPECT_EQ(next, static_cast<Int>(order.size()));
    std::vector<Int> labels = toVector(flatten(out));
    ASSERT_EQ(labels.size(), order.size());
    for (std::size_t i = 0; i < labels.size(); ++i) ASSERT_EQ(labels[i], static_cast<Int>(i) * 10 + order[i]);
    if (order.size() == 4) {
      Tree<Int> want(Lazy<Int>(0),
                     List<Tree<Int>>{Tree<Int>(Lazy<Int>(11), List<Tree<Int>>{Tree<Int>(22)}), Tree<Int>(33)});
      EXPECT_TRUE(out == want) << show(out);
    }
  }

  NonEmpty<Int> ne(Lazy<Int>(0), enumFromTo(1, kLong - 1));
  std::vector<Int> calls;
  auto doubled = traverse(
      [&calls](Int x) {
        calls.push_back(x);
        return std::optional<Int>(2 * x);
      },
      ne);
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(doubled->head(), 0);
  EXPECT_EQ(length(*doubled), kLong);
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kLong));
  EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
}

}  // namespace

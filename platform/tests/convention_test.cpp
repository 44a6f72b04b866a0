// The convention every persistent container follows: free functions with the container last,
// keys and values that convert (not deduced), size() / empty() and const iteration in the
// container's walk order.
#include <gtest/gtest.h>
#include <scale.hpp>

#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/hash_map.hpp"
#include "platform/int_map.hpp"
#include "platform/list.hpp"
#include "platform/map.hpp"
#include "platform/non_empty.hpp"
#include "platform/seq.hpp"
#include "platform/tree.hpp"
#include "platform/vector.hpp"

using namespace platform;

namespace {

// A string literal converts to the key and a plain number to the value, for every map.
TEST(Convention, KeysAndValuesConvert) {
  HashMap<std::string, Int> h{{"a", 1}, {"b", 2}};
  auto h2 = insert("c", 3, h);
  EXPECT_EQ(lookup("a", h), Just(Int{1}));
  EXPECT_EQ(lookup("c", h2), Just(Int{3}));
  EXPECT_EQ(lookup("c", h), Nothing);
  EXPECT_TRUE(member("b", remove("a", h2)));
  EXPECT_EQ(lookup("c", insertWith([](Int n, Int o) { return n + o; }, "c", 4, h2)), Just(Int{7}));
  EXPECT_EQ(lookupLazy("c", h2)->force(), 3);
  static_assert(std::is_same_v<decltype(lookup("a", h)), Maybe<Int>>);
  static_assert(std::is_same_v<decltype(lookupLazy("a", h)), Maybe<Lazy<Int>>>);

  Map<std::string, Int> m{{"a", 1}, {"b", 2}};
  auto m2 = insert("c", 3, m);
  EXPECT_EQ(lookup("a", m), Just(Int{1}));
  EXPECT_EQ(lookup("c", m2), Just(Int{3}));
  EXPECT_EQ(lookup("c", m), Nothing);
  EXPECT_TRUE(member("b", remove("a", m2)));
  EXPECT_EQ(lookupLazy("c", m2)->force(), 3);
  static_assert(std::is_same_v<decltype(lookup("a", m)), Maybe<Int>>);
  static_assert(std::is_same_v<decltype(lookupLazy("a", m)), Maybe<Lazy<Int>>>);

  IntMap<Int> i{{1, 10}};
  auto i2 = insert(3, 30, i);  // int literals convert to the Int key and value
  EXPECT_EQ(lookup(1, i), Just(Int{10}));
  EXPECT_EQ(lookup(3, i2), Just(Int{30}));
  EXPECT_EQ(lookup(3, i), Nothing);
  EXPECT_TRUE(member(1, remove(3, i2)));
  EXPECT_EQ(lookupLazy(3, i2)->force(), 30);
  static_assert(std::is_same_v<decltype(lookup(1, i)), Maybe<Int>>);
  static_assert(std::is_same_v<decltype(lookupLazy(1, i)), Maybe<Lazy<Int>>>);
}

// Per container: how to build one with the elements 0 .. n-1 (as values), and the elements in
// the container's walk order by another route (its Foldable table).
template <class C>
struct Case;

template <>
struct Case<HashMap<Int, Int>> {
  static constexpr Int large = test_support::scaled(1'000'000);
  static HashMap<Int, Int> make(Int n) {
    HashMap<Int, Int> m;
    for (Int i = 0; i < n; ++i) m = insert_(Hashable<Int>::hash(i * 7919), i * 7919, i, std::move(m));
    return m;
  }
  static Int element(const std::pair<const Int&, const Int&>& e) { return e.second; }
};

template <>
struct Case<Map<Int, Int>> {
  static constexpr Int large = test_support::scaled(200'000);
  static Map<Int, Int> make(Int n) {
    Map<Int, Int> m;
    for (Int i = 0; i < n; ++i) m = insert((i * 7919) % 1'000'003, i, m);
    return m;
  }
  static Int element(const std::pair<const Int&, const Int&>& e) { return e.second; }
};

template <>
struct Case<IntMap<Int>> {
  static constexpr Int large = test_support::scaled(1'000'000);
  static IntMap<Int> make(Int n) {
    IntMap<Int> m;
    for (Int i = 0; i < n; ++i) m = insert((i - n / 2) * 7919, i, m);  // negative keys too
    return m;
  }
  static Int element(const std::pair<Int, const Int&>& e) { return e.second; }
};

template <>
struct Case<Seq<Int>> {
  static constexpr Int large = test_support::scaled(1'000'000);
  static Seq<Int> make(Int n) {
    Seq<Int> s;
    for (Int i = 0; i < n; ++i) s = i % 2 ? snoc(s, i) : cons(i, s);
    return s;
  }
  static Int element(Int x) { return x; }
};

template <>
struct Case<Vector<Int>> {
  static constexpr Int large = test_support::scaled(1'000'000);
  static Vector<Int> make(Int n) {
    // A slice, so that the walk starts inside the shared array.
    return slice(1, n, Vector<Int>::generate(n + 2, [](Int i) { return i - 1; }));
  }
  static Int element(Int x) { return x; }
};

template <>
struct Case<List<Int>> {
  static constexpr Int large = test_support::scaled(1'000'000);
  static List<Int> make(Int n) {
    return take(n, iterate<Int>([](Int x) { return x + 1; }, Int{0}));
  }
  static Int element(Int x) { return x; }
};

// A path as deep as it has labels: iteration must not recurse per level.
template <>
struct Case<Tree<Int>> {
  static constexpr bool nonEmpty = true;
  static constexpr Int large = test_support::scaled(1'000'000);
  static Tree<Int> make(Int n) {
    Tree<Int> t(n - 1);
    for (Int i = n - 2; i >= 0; --i) t = Tree<Int>(Lazy<Int>(i), List<Tree<Int>>{t});
    return t;
  }
  static Int element(Int x) { return x; }
};

template <>
struct Case<NonEmpty<Int>> {
  static constexpr bool nonEmpty = true;
  static constexpr Int large = test_support::scaled(1'000'000);
  static NonEmpty<Int> make(Int n) { return NonEmpty<Int>(Lazy<Int>(Int{0}), enumFromTo(1, n - 1)); }
  static Int element(Int x) { return x; }
};

template <class C>
class ContainerConvention : public ::testing::Test {};
using Containers = ::testing::Types<HashMap<Int, Int>, Map<Int, Int>, IntMap<Int>, Seq<Int>, Vector<Int>, List<Int>,
                                    Tree<Int>, NonEmpty<Int>>;
TYPED_TEST_SUITE(ContainerConvention, Containers);

TYPED_TEST(ContainerConvention, SizeEmptyAndIteration) {
  using C = TypeParam;
  using K = Case<C>;
  for (Int n : {Int{0}, Int{1}, Int{2}, Int{33}, Int{1000}, K::large}) {
    if (n == 0 && requires { K::nonEmpty; }) continue;  // these always hold an element
    const C c = K::make(n);
    EXPECT_EQ(c.size(), n);
    EXPECT_EQ(c.empty(), n == 0);
    EXPECT_EQ(c.begin() == c.end(), n == 0);
    std::vector<Int> walked;
    for (auto it = c.begin(); it != c.end(); ++it) walked.push_back(K::element(*it));
    EXPECT_EQ(walked, toVector(toList(c))) << n << " elements";
  }
}

}  // namespace

// The indexed tables of the tagged value and the one-element tuple: one element, index Unit.
#include <gtest/gtest.h>
#include <Data/Functor/WithIndex/Instances.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "posfold_support.hpp"

namespace {

using platform::Int;
using platform::Lazy;
using platform::Unit;
using posfold_test::Shape;

struct Label {};

static_assert(std::is_same_v<platform::IndexOf<platform::TaggedF<Label>>, Unit>);
static_assert(std::is_same_v<platform::IndexOf<platform::SoloF>, Unit>);
static_assert(std::is_same_v<platform::IndexOf<platform::VectorF>, Int>);
static_assert(std::is_same_v<platform::IndexOf<platform::HashMapF<std::string>>, std::string>);
static_assert(std::is_base_of_v<platform::Functor<platform::VectorF>, platform::FunctorWithIndex<platform::VectorF>>);
static_assert(std::is_base_of_v<platform::Foldable<platform::SoloF>, platform::FoldableWithIndex<platform::SoloF>>);
static_assert(std::is_base_of_v<platform::FunctorWithIndex<platform::HashMapF<Int>>,
                                platform::TraversableWithIndex<platform::HashMapF<Int>>>);

// How each container is built and read, so one set of cases covers both.
struct TaggedCase {
  using Tag = platform::TaggedF<Label>;
  template <class A>
  static platform::Tagged<Label, A> make(A x) {
    return platform::tagged<Label>(std::move(x));
  }
  template <class A>
  static const A& get(const platform::Tagged<Label, A>& t) {
    return t.value;
  }
};
struct SoloCase {
  using Tag = platform::SoloF;
  template <class A>
  static platform::Solo<A> make(A x) {
    return platform::MkSolo(std::move(x));
  }
  template <class A>
  static const A& get(const platform::Solo<A>& s) {
    return s.get();
  }
};

template <class C>
class Single : public ::testing::Test {};
using Cases = ::testing::Types<TaggedCase, SoloCase>;
TYPED_TEST_SUITE(Single, Cases);

TYPED_TEST(Single, EachFoldIsOneApplication) {
  using C = TypeParam;
  using T = platform::TraversableWithIndex<typename C::Tag>;
  const auto c = C::make(std::string("x"));
  auto cat = [](Unit, const std::string& a, const std::string& b) { return a + "|" + b; };
  EXPECT_EQ(T::ifoldr([&](Unit u, const std::string& x, const Lazy<std::string>& z) { return cat(u, x, z.force()); },
                      Lazy<std::string>(std::string("z")), c),
            "x|z");
  EXPECT_EQ(T::ifoldr_([&](Unit u, const std::string& x, std::string z) { return cat(u, x, z); }, std::string("z"), c),
            "x|z");
  EXPECT_EQ(T::ifoldl([&](Unit u, std::string z, const std::string& x) { return cat(u, z, x); }, std::string("z"), c),
            "z|x");
  EXPECT_EQ(T::ifoldl_([&](Unit u, std::string z, const std::string& x) { return cat(u, z, x); }, std::string("z"), c),
            "z|x");
  // ifoldMap is the part alone; ifoldMap_ combines it with mempty.
  EXPECT_EQ(T::ifoldMap([](Unit, const std::string& x) { return Shape{x}; }, c).s, "x");
  EXPECT_EQ(T::ifoldMap_([](Unit, const std::string& x) { return Shape{x}; }, c).s, "(e<>x)");
  EXPECT_EQ(C::get(T::imap([](Unit, const std::string& x) { return x.size(); }, c)), 1u);
  auto found = T::itraverse([](Unit, const std::string& x) { return std::optional<std::string>(x + "!"); }, c);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(C::get(*found), "x!");
  auto none = T::itraverse([](Unit, const std::string&) { return std::optional<Int>(); }, c);
  EXPECT_FALSE(none.has_value());
  // The free functions find the same tables.
  EXPECT_EQ(
      platform::ifoldl_([](Unit, Int z, const std::string& x) { return z + static_cast<Int>(x.size()); }, Int{4}, c),
      5);
}

// No fold evaluates the start value: a deferred one that fails is passed on untouched.
TYPED_TEST(Single, StartValueIsNotEvaluated) {
  using C = TypeParam;
  using T = platform::TraversableWithIndex<typename C::Tag>;
  using LI = Lazy<Int>;
  const LI bad = LI::defer([]() -> Int { throw std::runtime_error("start value used"); });
  const auto c = C::make(Int{3});
  EXPECT_EQ(T::ifoldl_([](Unit, const LI&, Int x) { return LI(x); }, bad, c).force(), 3);
  EXPECT_EQ(T::ifoldr_([](Unit, Int x, const LI&) { return LI(x); }, bad, c).force(), 3);
  EXPECT_EQ(T::ifoldl([](Unit, const LI&, Int x) { return LI(x); }, bad, c).force(), 3);
  EXPECT_EQ(T::ifoldr([](Unit, Int x, const Lazy<LI>&) { return LI(x); }, Lazy<LI>(bad), c).force(), 3);
  // ... and the result of f is not evaluated either.
  EXPECT_THROW(T::ifoldl_([](Unit, const LI& a, Int) { return a; }, bad, c).force(), std::runtime_error);
}

// A wrapped deferred value that fails: imap succeeds when f ignores it.
TEST(TaggedIndexed, ImapOverAnUnusableValue) {
  using T = platform::FunctorWithIndex<platform::TaggedF<Label>>;
  const auto bad = platform::tagged<Label>(Lazy<Int>::defer([]() -> Int { throw std::runtime_error("unusable"); }));
  EXPECT_EQ(T::imap([](Unit, const Lazy<Int>&) { return 7; }, bad).value, 7);
  EXPECT_THROW((void)T::imap([](Unit, const Lazy<Int>& x) { return x.force(); }, bad), std::runtime_error);
}

// imap on a one-element tuple builds the box at once around the deferred application.
TEST(SoloIndexed, ImapDefersTheApplication) {
  using T = platform::FunctorWithIndex<platform::SoloF>;
  int calls = 0;
  const auto bad = platform::MkSolo(Lazy<Int>::defer([]() -> Int { throw std::runtime_error("unusable"); }));
  auto r = T::imap(
      [&calls](Unit, Int x) {
        ++calls;
        return x + 1;
      },
      bad);
  EXPECT_EQ(calls, 0);
  EXPECT_THROW((void)r.get(), std::runtime_error);
  auto good = T::imap(
      [&calls](Unit, Int x) {
        ++calls;
        return x + 1;
      },
      platform::MkSolo(Int{1}));
  EXPECT_EQ(calls, 0);  // the field failed before f was reached
  EXPECT_EQ(good.get(), 2);
  EXPECT_EQ(calls, 1);
  // The field is reached by every fold: an unusable one fails them.
  using F = platform::FoldableWithIndex<platform::SoloF>;
  EXPECT_THROW((void)F::ifoldl_([](Unit, Int a, Int) { return a; }, Int{0}, bad), std::runtime_error);
  EXPECT_THROW((void)F::ifoldMap([](Unit, Int) { return Shape{"x"}; }, bad), std::runtime_error);
}

// With the index ignored, the indexed forms are the plain ones.
TYPED_TEST(Single, AgreesWithThePlainForms) {
  using C = TypeParam;
  using T = platform::TraversableWithIndex<typename C::Tag>;
  for (Int x : {-3, 0, 1, 12345}) {
    const auto c = C::make(x);
    auto h = [](Int y) { return 2 * y + 1; };
    EXPECT_EQ(C::get(T::imap([h](Unit, Int y) { return h(y); }, c)), C::get(platform::fmap(h, c)));
    EXPECT_EQ(T::ifoldr([](Unit, Int y, const Lazy<Int>& z) { return y - z.force(); }, Lazy<Int>(5), c),
              platform::foldr([](Int y, const Lazy<Int>& z) { return y - z.force(); }, Int{5}, c));
    EXPECT_EQ(T::ifoldl_([](Unit, Int z, Int y) { return z - y; }, Int{5}, c),
              platform::foldl_([](Int z, Int y) { return z - y; }, Int{5}, c));
    auto t = T::itraverse([](Unit, Int y) { return y > 0 ? std::optional<Int>(y) : std::nullopt; }, c);
    auto p = platform::traverse([](Int y) { return y > 0 ? std::optional<Int>(y) : std::nullopt; }, c);
    ASSERT_EQ(t.has_value(), p.has_value());
    if (t) {
      EXPECT_EQ(C::get(*t), C::get(*p));
    }
  }
}

}  // namespace

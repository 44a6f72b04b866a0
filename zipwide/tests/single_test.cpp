// Containers with one position (Identity, Tagged), none (Proxy), or one per argument (functions).
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Zipwide;
using platform::Identity;
using platform::Int;
using platform::Proxy;
using platform::Tagged;
using zwtest::render;

using T = platform::These<Int, Int>;
using P = std::pair<Int, Int>;
// Empty type that serves only as the tag parameter of Tagged in this test; no object of it is made
// here.
struct Label {};

TEST(Identity, Operations) {
  Identity<Int> a{1}, b{2};
  EXPECT_EQ(align(a, b).value, platform::MkThese(Int{1}, Int{2}));
  // Subtraction tells the sides apart: 1 - 2 is -1, while swapped operands would give 1.
  EXPECT_EQ(alignWith([](const T& t) { return t.here() - t.there(); }, a, b).value, -1);
  EXPECT_EQ(zip(a, b).value, P(1, 2));
  EXPECT_EQ(zipWith([](Int x, Int y) { return x * 10 + y; }, a, b).value, 12);
  EXPECT_EQ(repeat<platform::IdentityF>(Int{5}).value, 5);
  auto [f, s] = unzip(Identity<P>{{3, 4}});
  EXPECT_EQ(f.value, 3);
  EXPECT_EQ(s.value, 4);
  // Counts how often the splitting function runs. Both results are read before the count is
  // checked, so a count of 1 shows that the two sides come from one call.
  int calls = 0;
  auto [g, h] = unzipWith(
      [&calls](Int x) {
        ++calls;
        return P(x, -x);
      },
      a);
  EXPECT_EQ(std::make_pair(g.value, h.value), P(1, -1));
  EXPECT_EQ(calls, 1);
}

TEST(Tagged, Operations) {
  Tagged<Label, Int> a{1}, b{2};
  EXPECT_EQ(align(a, b).value, platform::MkThese(Int{1}, Int{2}));
  EXPECT_EQ(zip(a, b).value, P(1, 2));
  EXPECT_EQ(zipWith([](Int x, Int y) { return x + y; }, a, b).value, 3);
  EXPECT_EQ((repeat<platform::TaggedF<Label>>(Int{5}).value), 5);
  auto [f, s] = unzip(Tagged<Label, P>{{3, 4}});
  EXPECT_EQ(f.value + s.value, 7);
}

TEST(Proxy, NeverCallsFunctions) {
  Proxy<Int> p;
  // Takes any number of arguments, so the same lambda fits alignWith's one and zipWith's two. The
  // explicit Int return type is needed because a body that only throws would be deduced as void.
  auto fails = [](const auto&...) -> Int { throw std::runtime_error("called"); };
  EXPECT_NO_THROW(static_cast<void>(alignWith(fails, p, p)));
  EXPECT_NO_THROW(static_cast<void>(zipWith(fails, p, p)));
  EXPECT_NO_THROW(static_cast<void>(unalignWith([](Int) -> T { throw std::runtime_error("called"); }, p)));
  EXPECT_NO_THROW(static_cast<void>(unzipWith([](Int) -> P { throw std::runtime_error("called"); }, p)));
  EXPECT_EQ(align(p, p), Proxy<T>());
  EXPECT_EQ(zip(p, p), Proxy<P>());
  EXPECT_EQ(unalign(Proxy<T>()), std::make_pair(Proxy<Int>(), Proxy<Int>()));
  EXPECT_EQ(unzip(Proxy<P>()), std::make_pair(Proxy<Int>(), Proxy<Int>()));
  // The outer parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((nil<platform::ProxyF, Int>()), Proxy<Int>());
  EXPECT_EQ(repeat<platform::ProxyF>(Int{1}), Proxy<Int>());
}

TEST(Function, PointwiseAndDeferred) {
  std::function<Int(Int)> g = [](Int x) { return x + 1; }, h = [](Int x) { return x * x; };
  // Records each These passed to k, to show that one application of the aligned function calls k
  // once, with both results: g(3) = 4 and h(3) = 9, so the sum is 13.
  std::vector<T> seen;
  auto k = [&seen](const T& t) {
    seen.push_back(t);
    return t.here() + t.there();
  };
  EXPECT_EQ(alignWith(k, g, h)(3), 13);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], platform::MkThese(Int{4}, Int{9}));
  EXPECT_EQ(align(g, h)(2), platform::MkThese(Int{3}, Int{4}));
  EXPECT_EQ(zip(g, h)(3), P(4, 9));
  EXPECT_EQ(zipWith([](Int a, Int b) { return a - b; }, g, h)(3), -5);
  EXPECT_EQ(repeat<platform::FunctionF<Int>>(Int{8})(100), 8);
  // The two sides are computed only when the These field is used.
  std::function<Int(Int)> fails = [](Int) -> Int { throw std::runtime_error("called"); };
  // This must return normally although the right function throws: here() needs only g(1) = 2, and
  // the exception appears first at there().
  T t = align(g, fails)(1);
  EXPECT_TRUE(t.isThese());
  EXPECT_EQ(t.here(), 2);
  EXPECT_THROW(static_cast<void>(t.there()), std::runtime_error);
}

TEST(Indexed, ProxyFunctionAndZipList) {
  Proxy<Int> p;
  auto never = [](const auto&...) -> Int { throw std::runtime_error("called"); };
  EXPECT_EQ(ialignWith(never, p, p), Proxy<Int>());
  EXPECT_EQ(izipWith(never, p, p), Proxy<Int>());
  EXPECT_EQ(irepeat<platform::ProxyF>(never), Proxy<Int>());
  std::function<Int(Int)> g = [](Int x) { return x + 1; }, h = [](Int x) { return x * x; };
  // The function's argument acts as the index: 3 * 100 + 4 + 9 = 313, and in the zip below 300 + 4
  // - 9 = 295.
  EXPECT_EQ(ialignWith([](Int x, const T& t) { return x * 100 + t.here() + t.there(); }, g, h)(3), 313);
  EXPECT_EQ(izipWith([](Int x, Int a, Int b) { return x * 100 + a - b; }, g, h)(3), 295);
  EXPECT_EQ(irepeat<platform::FunctionF<Int>>([](Int x) { return -x; })(3), -3);
  using Z = platform::ZipList<Int>;
  // Unequal lengths: aligning goes on to index 1, giving 0 + 1 and 100 + 2, while zipping stops
  // after index 0 with 0 + 1 + 10 = 11.
  Z a{platform::List<Int>{1, 2}}, b{platform::List<Int>{10}};
  EXPECT_EQ(render(ialignWith([](Int i, const T& t) { return i * 100 + (t.hasHere() ? t.here() : 0); }, a, b).value),
            "[1,102]");
  EXPECT_EQ(render(izipWith([](Int i, Int x, Int y) { return i + x + y; }, a, b).value), "[11]");
  // The repeated list has no end, so it is cut to three elements before it is rendered.
  EXPECT_EQ(render(platform::take(3, irepeat<platform::ZipListF>([](Int i) { return i + 7; }).value)), "[7,8,9]");
}

}  // namespace

// Alignment, zips and unzips of optional values.
#include <Data/Align.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zipwide_support.hpp"

namespace {

// The two optional deferred values of an unalign, evaluated.
template <class P>
auto settled(const P& p) {
  using Data::Zipwide::Internal::detail::settle;
  return std::make_pair(settle(p.first), settle(p.second));
}

using namespace Data::Align;
using platform::Int;
using platform::MaybeF;
using zwtest::render;

using M = std::optional<Int>;
using T = platform::These<Int, Int>;

// The four rows cover each combination of present and absent values. Align and padZip are empty
// only when both sides are, while zip needs both.
TEST(MaybeAlign, Cases) {
  struct Case {
    M a, b;
    std::string aligned, zipped, padded;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "Nothing", "Nothing", "Nothing"},
      {1, std::nullopt, "Just (This 1)", "Nothing", "Just (Just 1,Nothing)"},
      {std::nullopt, 2, "Just (That 2)", "Nothing", "Just (Nothing,Just 2)"},
      {1, 2, "Just (These 1 2)", "Just (1,2)", "Just (Just 1,Just 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aligned);
    EXPECT_EQ(render(align(c.a, c.b)), c.aligned);
    EXPECT_EQ(render(zip(c.a, c.b)), c.zipped);
    EXPECT_EQ(render(padZip(c.a, c.b)), c.padded);
    // unalign . align = id
    EXPECT_EQ(settled(unalign(align(c.a, c.b))), std::make_pair(c.a, c.b));
    // alignWith f = fmap f . align; ialignWith ignoring the index = alignWith
    auto f = [](const T& t) { return (t.hasHere() ? t.here() : 0) * 10 + (t.hasThere() ? t.there() : 0); };
    // The function puts the first value in the tens place, so the sides cannot be confused: 1 and
    // 2 give 12, 1 alone gives 10, and 2 alone gives 2.
    EXPECT_EQ(alignWith(f, c.a, c.b), platform::fmap(f, align(c.a, c.b)));
    // An optional has a single position, so its index is Unit and carries no information.
    EXPECT_EQ(ialignWith([&](platform::Unit, const T& t) { return f(t); }, c.a, c.b), alignWith(f, c.a, c.b));
    auto g = [](Int x, Int y) { return x - y; };
    EXPECT_EQ(izipWith([&](platform::Unit, Int x, Int y) { return g(x, y); }, c.a, c.b), zipWith(g, c.a, c.b));
    // The repeated side is always present, so the presence of the result follows c.a alone.
    EXPECT_EQ(zip(repeat<MaybeF>(Int{5}), c.a).has_value(), c.a.has_value());
    auto withNil = align(c.a, nil<MaybeF, Int>());
    EXPECT_EQ(withNil.has_value(), c.a.has_value());
    // The dereference is valid only when a result exists. Since nil adds nothing, that result has
    // to be This with the value of c.a.
    if (withNil) {
      EXPECT_EQ(render(*withNil), "This " + render(*c.a));
    }
  }
}

TEST(MaybeUnalign, Cases) {
  using P = std::pair<M, M>;
  const std::pair<std::optional<T>, P> cases[] = {
      {std::nullopt, P()},
      {align(M(1), M()), P(1, std::nullopt)},
      {align(M(), M(2)), P(std::nullopt, 2)},
      {align(M(1), M(2)), P(1, 2)},
  };
  for (const auto& [m, want] : cases) {
    EXPECT_EQ(settled(unalign(m)), want);
    // The function given to unalignWith returns the These to be split, so the identity must agree
    // with plain unalign.
    EXPECT_EQ(settled(unalignWith([](const T& t) { return t; }, m)), want);
  }
}

TEST(MaybeUnzip, AppliesFunctionAtMostOnce) {
  int calls = 0;
  auto split = [&calls](Int x) {
    ++calls;
    return std::pair<Int, Int>(x, -x);
  };
  EXPECT_EQ(unzipWith(split, M(3)), std::make_pair(M(3), M(-3)));
  // Both components come from one call of the function. The empty optional that follows adds none,
  // which is why the count is still one afterwards.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(unzipWith(split, M()), std::make_pair(M(), M()));
  EXPECT_EQ(calls, 1);
  using P = std::pair<Int, Int>;
  EXPECT_EQ(unzip(std::optional<P>(P(1, 2))), std::make_pair(M(1), M(2)));
}

TEST(MaybeRepeat, Cases) {
  EXPECT_EQ(repeat<MaybeF>(Int{7}), M(7));
  // The generator receives the Unit index of the single position.
  EXPECT_EQ(irepeat<MaybeF>([](platform::Unit) { return Int{9}; }), M(9));
  EXPECT_EQ((nil<MaybeF, Int>()), M());
}

TEST(Oops, MessageAndCallSite) {
  try {
    oops("Align HashMap: merge");
    // Reached only if oops returns; it is expected to leave by throwing FatalError.
    FAIL() << "oops returned";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "Data.Align: internal error: Align HashMap: merge");
    // Stops the test before the call site is dereferenced when it is absent.
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->loc,
              (platform::SrcLoc{"zipwide-0.1.0", "Data.Zipwide.Internal", "src/Data/Zipwide/Internal", 85, 8, 85, 13}));
    // The text of what() must include the location too, as file, line and column, and not just the
    // message.
    EXPECT_NE(std::string(e.what()).find("src/Data/Zipwide/Internal:85:8"), std::string::npos);
  }
}

}  // namespace

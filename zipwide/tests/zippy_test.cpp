// The Zippy wrapper: position-by-position application, combination and unit; text form.
#include <Data/Zip.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <platform/read.hpp>
#include <platform/read_containers.hpp>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Zip;
using platform::Int;
using platform::List;
using platform::ListF;
using platform::MaybeF;
using zwtest::render;

using L = List<Int>;
using ZL = Zippy<ListF, Int>;
using Fn = std::function<Int(Int)>;
using ZF = Zippy<ListF, Fn>;
using App = platform::Applicative<ZippyF<ListF>>;
using Ap = platform::Apply<ZippyF<ListF>>;

std::string shown(int d, const ZL& z) {
  std::string out;
  platform::Show<ZL>::showsPrec(d, z, out);
  return out;
}

TEST(ZippyShow, Forms) {
  const ZL z{L{1, 2}};
  EXPECT_EQ(render(z), "Zippy {getZippy = [1,2]}");
  // Parentheses appear from precedence 11 on, which is why the optional below shows its Zippy
  // argument in them. A field value starts afresh, so Just (-3) stands bare inside the braces and
  // only the negative number is wrapped.
  const std::pair<int, std::string> cases[] = {
      {0, "Zippy {getZippy = [1,2]}"},
      {10, "Zippy {getZippy = [1,2]}"},
      {11, "(Zippy {getZippy = [1,2]})"},
      {12, "(Zippy {getZippy = [1,2]})"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(shown(d, z), want);
  EXPECT_EQ(render(std::optional<ZL>(z)), "Just (Zippy {getZippy = [1,2]})");
  EXPECT_EQ(render(Zippy<MaybeF, Int>{-3}), "Zippy {getZippy = Just (-3)}");
  EXPECT_EQ(render(std::vector<ZL>{ZL{L{}}, z}), "[Zippy {getZippy = []},Zippy {getZippy = [1,2]}]");
}

// Renders x, reads the text back and renders again. Comparing texts means T needs no equality of
// its own. The ASSERT leaves only this function, so a failed read does not stop the caller's
// remaining round trips.
template <class T>
void roundTrip(const T& x) {
  const std::string text = render(x);
  SCOPED_TRACE(text);
  std::optional<T> back = platform::readMaybe<T>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(render(*back), text);
}

TEST(ZippyRead, RoundTrips) {
  roundTrip(ZL{L{1, -2, 3}});
  roundTrip(ZL{L{}});
  roundTrip(Zippy<MaybeF, Int>{-3});
  roundTrip(Zippy<MaybeF, Int>{std::nullopt});
  roundTrip(Zippy<platform::IdentityF, std::string>{{"a b"}});
  roundTrip(Zippy<platform::NonEmptyF, Int>{platform::NonEmpty<Int>(1, L{2, 3})});
  roundTrip(Zippy<platform::SeqF, Int>{platform::Seq<Int>::fromList(L{4, 5})});
  roundTrip(std::optional<ZL>(ZL{L{1, 2}}));
  roundTrip(platform::Either<ZL, Int>::Left(ZL{L{7}}));
  roundTrip(std::make_pair(ZL{L{1}}, Zippy<MaybeF, Int>{2}));
  roundTrip(std::vector<ZL>{ZL{L{1}}, ZL{L{}}});
  // A wrapper inside a wrapper: the reader must handle the record form again for each list
  // element.
  roundTrip(Zippy<ListF, ZL>{List<ZL>{ZL{L{1}}, ZL{L{2, 3}}}});
  roundTrip(platform::Identity<ZL>{ZL{L{9}}});
}

TEST(ZippyRead, PrecedenceAndParentheses) {
  struct Case {
    int d;
    std::string text;
    bool reads;
  };
  // Precedence 11 is still read without parentheses although showing adds them there; from 12 on
  // they are required. Blanks between tokens are free and extra parentheses are accepted, but the
  // field name, a single equals sign and every closing bracket must be there.
  const Case cases[] = {
      {0, "Zippy {getZippy = [1,2]}", true},      {11, "Zippy {getZippy = [1,2]}", true},
      {12, "Zippy {getZippy = [1,2]}", false},    {12, "(Zippy {getZippy = [1,2]})", true},
      {12, "((  Zippy{getZippy=[1,2]} ))", true}, {0, "  Zippy  {  getZippy  =  [ 1 , 2 ] } ", true},
      {0, "Zippy {getZippy = [1,2]", false},      {0, "Zippy {getZippy [1,2]}", false},
      {0, "Zippy {getzippy = [1,2]}", false},     {0, "Zippy [1,2]", false},
      {0, "Zippy {getZippy == [1,2]}", false},    {0, "(Zippy {getZippy = [1,2]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool complete = false;
    for (const auto& [z, end] : platform::Read<ZL>::readsPrec(c.d, c.text, 0)) {
      // A parse counts only if nothing but blanks follows its end position; npos means no other
      // character was found. If there is no parse at all, complete stays false, which is what the
      // rejected texts expect.
      if (c.text.find_first_not_of(' ', end) != std::string::npos) continue;
      complete = true;
      EXPECT_EQ(z, (ZL{L{1, 2}}));
    }
    EXPECT_EQ(complete, c.reads);
  }
  // list forms
  auto xs = platform::readList<ZL>("[Zippy {getZippy = []}, (Zippy {getZippy = [3]})]");
  // The list text must have exactly one reading, even though its second element is in parentheses.
  ASSERT_EQ(xs.size(), 1u);
  EXPECT_EQ(render(xs[0].first), "[Zippy {getZippy = []},Zippy {getZippy = [3]}]");
}

// Returns the std::function type and not the bare lambda, so functions with different k can share
// one list.
Fn addK(Int k) {
  return [k](Int x) { return x + k; };
}

TEST(ZippyApplicative, Lists) {
  const ZF fs{List<Fn>{addK(1), addK(10)}};
  // pure is cut to the other side's length
  EXPECT_EQ(render(App::ap(fs, App::pure(Int{1})).getZippy), "[2,11]");
  // Functions and values are paired by position, not combined in every way: 1 + 1 = 2, 2 + 2 = 4,
  // and the third function has no partner and is dropped.
  EXPECT_EQ(render(App::ap(ZF{List<Fn>{addK(1), addK(2), addK(3)}}, ZL{L{1, 2}}).getZippy), "[2,4]");
  EXPECT_EQ(render(Ap::apF(ZF{List<Fn>{addK(1), addK(2), addK(3)}}, ZL{L{1, 2}}).getZippy), "[2,4]");
  EXPECT_EQ(render(App::liftA2([](Int a, Int b) { return a * b; }, ZL{L{2, 3, 4}}, ZL{L{5, 6}}).getZippy), "[10,18]");
  // 2 - 5 = -3 shows that the left list supplies the first argument; the 3 has no partner.
  EXPECT_EQ(Ap::liftF2([](Int a, Int b) { return a - b; }, ZL{L{2, 3}}, ZL{L{5}}), (ZL{L{-3}}));
  EXPECT_EQ(render(platform::fmap([](Int a) { return a + 1; }, ZL{L{1, 2}})), "Zippy {getZippy = [2,3]}");
  EXPECT_EQ(render(platform::replaceAll(Int{0}, ZL{L{1, 2}})), "Zippy {getZippy = [0,0]}");
  // the four sequencings keep one side at the positions both have
  const std::pair<ZL, ZL> cases[] = {{ZL{L{1, 2, 3}}, ZL{L{7, 8}}}, {ZL{L{}}, ZL{L{7}}}, {ZL{L{1, 2}}, ZL{L{5, 6, 9}}}};
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(render(a) + " " + render(b));
    // For [1,2,3] and [7,8] the right result is [7,8] and the left one [1,2]: the side that is
    // thrown away still limits the length.
    const ZL right = App::seqRight(a, b), left = App::seqLeft(a, b);
    EXPECT_EQ(Ap::seqRightF(a, b), right);
    EXPECT_EQ(Ap::seqLeftF(a, b), left);
    const Int n = std::min(platform::length(a.getZippy), platform::length(b.getZippy));
    EXPECT_EQ(right.getZippy, platform::take(n, b.getZippy));
    EXPECT_EQ(left.getZippy, platform::take(n, a.getZippy));
  }
}

// Functions drawn from a small family, so that results can be compared.
List<Fn> randomFns(std::mt19937& gen) {
  // Lengths run from 0 to 5, so empty and unequal lists both turn up.
  std::vector<Fn> v(gen() % 6);
  for (auto& f : v) {
    // The cast comes before the subtraction because the generator's values are unsigned. The
    // result lies between -3 and 3.
    Int k = static_cast<Int>(gen() % 7) - 3;
    // Mixing adding with multiplying makes the order of composition matter: adding 1 and then
    // doubling 3 gives 8, the other way round 7.
    f = gen() % 2 ? addK(k) : Fn([k](Int x) { return x * k; });
  }
  return platform::fromVector(v);
}
L randomInts(std::mt19937& gen) {
  std::vector<Int> v(gen() % 6);
  for (auto& x : v) x = static_cast<Int>(gen() % 100) - 50;
  return platform::fromVector(v);
}

TEST(ZippyApplicative, LawsOnLists) {
  // The fixed seed makes every run draw the same lists, so a failing round can be repeated.
  std::mt19937 gen(112);
  for (int round = 0; round < 300; ++round) {
    const ZL v{randomInts(gen)};
    const ZF u{randomFns(gen)}, w{randomFns(gen)};
    // identity: pure id <*> v = v
    EXPECT_EQ(App::ap(App::pure(Fn([](Int x) { return x; })), v), v);
    // composition: pure (.) <*> u <*> w <*> v = u <*> (w <*> v)
    using Compose = std::function<std::function<Fn(Fn)>(Fn)>;
    // Composition is written one argument at a time because each ap supplies just one: first f,
    // then g, then x, giving f(g(x)).
    Compose dot = [](Fn f) {
      return std::function<Fn(Fn)>([f](Fn g) { return Fn([f, g](Int x) { return f(g(x)); }); });
    };
    const auto lhs = App::ap(App::ap(App::ap(App::pure(dot), u), w), v);
    // Both groupings end at the shortest of the three lists, so the lengths agree as well as the
    // values.
    EXPECT_EQ(lhs, App::ap(u, App::ap(w, v)));
    // homomorphism: pure f <*> pure x = pure (f x), compared on a prefix of the endless lists
    const Int x = static_cast<Int>(gen() % 100);
    // The head is taken only from a list that has one; an empty u falls back to addK(1).
    const Fn f = platform::length(u.getZippy) > 0 ? u.getZippy.head() : addK(1);
    // Both sides are endless, so comparing them whole would not finish; the first 20 elements
    // stand for the rest.
    EXPECT_EQ(platform::take(20, App::ap(App::pure(f), App::pure(x)).getZippy),
              platform::take(20, App::pure(f(x)).getZippy));
  }
}

using ZS = Zippy<ListF, std::string>;
using LS = List<std::string>;

TEST(ZippyMonoid, Lists) {
  // The unit is an endless list of empty strings. A finite one would shorten whatever it is
  // combined with. Joining no lists at all gives the same unit.
  EXPECT_EQ(render(platform::take(3, platform::mempty<ZS>().getZippy)), "[\"\",\"\",\"\"]");
  EXPECT_EQ(render(platform::take(3, platform::mconcat(List<ZS>()).getZippy)), "[\"\",\"\",\"\"]");
  const ZS a{LS{"a", "b"}}, c{LS{"c"}};
  EXPECT_EQ(render(platform::sappend(a, c).getZippy), "[\"ac\"]");
  EXPECT_EQ(render(platform::mappend(a, ZS{LS{"x", "y", "z"}}).getZippy), "[\"ax\",\"by\"]");
  // The lengths are 2, 3 and 2, so two positions remain, each joined in list order: a, 1, a and b,
  // 2, b.
  EXPECT_EQ(render(platform::mconcat(List<ZS>{a, ZS{LS{"1", "2", "3"}}, a}).getZippy), "[\"a1a\",\"b2b\"]");
  EXPECT_EQ(platform::sconcat(platform::NonEmpty<ZS>(a, List<ZS>())), a);
  EXPECT_EQ(render(platform::sconcat(platform::NonEmpty<ZS>(a, List<ZS>{c, a})).getZippy), "[\"aca\"]");
  EXPECT_EQ(render(platform::stimes(3, a).getZippy), "[\"aaa\",\"bbb\"]");
  // with optional values
  using ZM = Zippy<MaybeF, std::string>;
  EXPECT_EQ(render(platform::mempty<ZM>()), "Zippy {getZippy = Just \"\"}");
  // One missing value makes the whole result Nothing, so the unit above has to be Just of the
  // empty string.
  EXPECT_EQ(render(platform::sappend(ZM{"p"}, ZM{std::nullopt})), "Zippy {getZippy = Nothing}");
}

TEST(ZippyOrder, AsTheWrappedContainers) {
  // The values include the empty list, a list that is a prefix of another, and lists that differ
  // at the first or second element. Every ordered pair is tried, equal ones included.
  const L values[] = {L{}, L{1}, L{1, 2}, L{2}, L{1, 3}};
  for (const L& a : values)
    for (const L& b : values) {
      SCOPED_TRACE(render(a) + " " + render(b));
      const ZL za{a}, zb{b};
      EXPECT_EQ(platform::eq(za, zb), platform::eq(a, b));
      EXPECT_EQ(platform::neq(za, zb), platform::neq(a, b));
      using O = platform::Ord<ZL>;
      EXPECT_EQ(O::compare(za, zb), platform::Ord<L>::compare(a, b));
      EXPECT_EQ(O::lt(za, zb), platform::Ord<L>::lt(a, b));
      EXPECT_EQ(O::ge(za, zb), platform::Ord<L>::ge(a, b));
      // max and min return wrappers, so their contents are unwrapped before being compared with
      // the plain list's answer.
      EXPECT_EQ(O::max(za, zb).getZippy, platform::Ord<L>::max(a, b));
      EXPECT_EQ(O::min(za, zb).getZippy, platform::Ord<L>::min(a, b));
    }
}

}  // namespace

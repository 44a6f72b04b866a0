/*
 * Checks a set that keeps its elements in first-insertion order, using tables of results beside
 * the exact sequences expected. Contents are read back through toList, so a wrong order fails just
 * as a wrong member does. Later tests cover what removal leaves in the underlying map's slots,
 * folding over such a set, and the text produced by show.
 */
#include <Data/KeylineSet.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace S = Data::KeylineSet;
using platform::Int;
using Set = S::KeylineSet<std::string>;
using Strs = std::vector<std::string>;

namespace {
Set set(const Strs& xs) { return S::fromList(xs); }
Strs elems(const Set& s) { return S::toList(s).toVector(); }
}  // namespace

TEST(KeylineSet, Operations) {
  struct Case {
    const char* what;
    Set got;
    Strs want;
  };
  const Set abc = set({"a", "b", "c"});
  // Order decides most rows. In "unions", x and b come from the first two sets, the repeated x and
  // b add nothing, and abc then contributes a and c, giving x, b, a, c.
  const std::vector<Case> cases = {
      {"fromList keeps first positions", set({"c", "a", "c", "b"}), {"c", "a", "b"}},
      {"insert present", S::insert("a", abc), {"a", "b", "c"}},
      {"delete then insert moves to the end", S::insert("a", S::remove("a", abc)), {"b", "c", "a"}},
      {"union", S::unite(set({"a", "b"}), set({"b", "c"})), {"a", "b", "c"}},
      {"unions", S::unions(std::vector<Set>{set({"x"}), set({"b", "x"}), abc}), {"x", "b", "a", "c"}},
      {"unions of nothing", S::unions(std::vector<Set>{}), {}},
      {"difference", S::difference(abc, set({"b"})), {"a", "c"}},
      {"intersection", S::intersection(abc, set({"c", "a", "z"})), {"a", "c"}},
      {"map merges equal images at the first",
       S::map([](const std::string& x) { return x == "c" ? x : std::string("x"); }, abc),
       {"x", "c"}},
      {"filter", S::filter([](const std::string& x) { return x != "b"; }, abc), {"a", "c"}},
      {"singleton", S::singleton(std::string("q")), {"q"}},
      {"empty", S::empty<std::string>(), {}},
  };
  for (const auto& c : cases) {
    // Names the failing row, since EXPECT failures don't stop the loop.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(elems(c.got), c.want);
    EXPECT_EQ(S::size(c.got), static_cast<Int>(c.want.size()));
    // Iterators must visit the same sequence as toList, without exposing removed elements.
    EXPECT_EQ(Strs(c.got.begin(), c.got.end()), c.want);
  }
  EXPECT_TRUE(S::member("b", abc));
  EXPECT_FALSE(S::member("b", S::remove("b", abc)));
}

TEST(KeylineSet, SizeCountsLiveElementsAfterHoles) {
  Set s = S::remove("b", set({"a", "b", "c", "d"}));
  // Four slots remain for three live elements, so size can't be taken from the slot count.
  EXPECT_EQ(s.asMap().slots().size(), 4);  // a hole left behind
  EXPECT_EQ(S::size(s), 3);
  EXPECT_FALSE(S::null(s));
  Set gone = S::remove("a", set({"a"}));
  EXPECT_TRUE(S::null(gone));
  EXPECT_TRUE(gone.empty());
}

TEST(KeylineSet, Folds) {
  const Set s = S::remove("b", set({"a", "b", "c"}));
  // The hole left by b must be skipped: ">" becomes ">a", then ">ac".
  EXPECT_EQ(S::foldl_([](std::string acc, const std::string& x) { return acc + x; }, std::string(">"), s), ">ac");
  // Groups from the right: "a" + ("c" + "<").
  EXPECT_EQ(S::foldr([](const std::string& x, const platform::Lazy<std::string>& rest) { return x + rest.force(); },
                     std::string("<"), s),
            "ac<");
  // Ignoring the lazy rest yields the first element alone; the seed is not used.
  EXPECT_EQ(S::foldr([](const std::string& x, const platform::Lazy<std::string>&) { return x; }, std::string(), s),
            "a");
}

TEST(KeylineSet, TextForms) {
  std::string p11;
  // At precedence 11 the text gains parentheses, unlike plain show.
  platform::showsPrec(11, S::fromList({Int{3}, Int{1}}), p11);
  struct Case {
    std::string got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {platform::show(S::fromList({U'a', U'b'})), "fromList \"ab\""},
      {platform::show(S::empty<Int>()), "fromList []"},
      {platform::show(S::empty<platform::Char>()), "fromList \"\""},
      {platform::show(S::fromList({Int{3}, Int{-1}})), "fromList [3,-1]"},
      {p11, "(fromList [3,1])"},
      {platform::showList(std::vector<S::KeylineSet<Int>>{S::fromList({Int{1}}), S::empty<Int>()}),
       "[fromList [1],fromList []]"},
      {platform::show(set({"x"})), "fromList [\"x\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_NO_THROW(platform::rnf(set({"a", "b"})));
}

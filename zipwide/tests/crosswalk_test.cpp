// Crosswalk and Bicrosswalk: structures of containers turned inside out through a target's
// alignment.
#include <Data/Crosswalk.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <platform/foldable.hpp>
#include <platform/seq.hpp>
#include <platform/vector.hpp>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Crosswalk;
using platform::Either;
using platform::Int;
using platform::List;
using platform::ListF;
using platform::MaybeF;
using platform::These;
using zwtest::render;

using L = List<Int>;
using LL = List<L>;
using M = std::optional<Int>;

// Each row is converted on its own before the outer vector, so row order, element order and empty
// rows are all kept: {{1}, {}} becomes [[1],[]].
LL lists(const std::vector<std::vector<Int>>& v) {
  std::vector<L> out;
  for (const auto& r : v) out.push_back(platform::fromVector(r));
  return platform::fromVector(out);
}

// A row shorter than the current position adds nothing there, with no padding. For {1,2,3} and
// {4}, position 0 collects 1 and 4, while positions 1 and 2 hold only 2 and 3. Empty rows leave no
// trace, so two of them give the same result as no rows.
TEST(CrosswalkList, IntoLists) {
  const std::pair<std::vector<std::vector<Int>>, std::string> cases[] = {
      {{}, "[]"},           {{{1, 2, 3}, {4}}, "[[1,4],[2],[3]]"},
      {{{}, {1}}, "[[1]]"}, {{{1}, {}, {2, 3}}, "[[1,2],[3]]"},
      {{{}, {}}, "[]"},     {{{1, 2}, {3, 4, 5}, {6}}, "[[1,3,6],[2,4],[5]]"},
  };
  for (const auto& [rows, want] : cases) {
    SCOPED_TRACE(want);
    LL xs = lists(rows);
    EXPECT_EQ(render(sequenceL(xs)), want);
    // crosswalk g = sequenceL . fmap g, here with g doubling every element
    auto dbl = [](const L& r) { return platform::map([](Int v) { return 2 * v; }, r); };
    // The two sides are compared as lists, not as text, so this checks the law for the same rows
    // without a second table of expected strings.
    EXPECT_EQ(crosswalk(dbl, xs), sequenceL(platform::map(dbl, xs)));
    // Seq and Vector give the same shapes for the same elements
    auto seqRes = sequenceL(platform::Seq<L>::fromList(xs));
    // The outer structure of the result is the target's list and the inner one is the source's
    // Seq. Turning the inner Seqs into lists lets one expected string serve all the sources.
    EXPECT_EQ(render(platform::map([](const platform::Seq<Int>& s) { return platform::toList(s); }, seqRes)), want);
    auto vecRes = sequenceL(platform::Vector<L>::fromList(xs));
    EXPECT_EQ(render(vecRes), want);
  }
}

// Absent elements are skipped, and the result is Just as soon as one element is present. With none
// present, whether the source is empty or all Nothing, the result is Nothing and not Just [].
TEST(CrosswalkList, IntoOptionals) {
  const std::pair<std::vector<M>, std::string> cases[] = {
      {{1, std::nullopt, 3}, "Just [1,3]"},
      {{std::nullopt, std::nullopt}, "Nothing"},
      {{}, "Nothing"},
      {{std::nullopt, 7}, "Just [7]"},
  };
  for (const auto& [xs, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(render(sequenceL(platform::fromVector(xs))), want);
    EXPECT_EQ(render(sequenceL(platform::Vector<M>::fromList(platform::fromVector(xs)))), want);
  }
}

// The result's position i holds, in order, the elements whose row has a position i.
TEST(CrosswalkList, RaggedRowsAgainstModel) {
  // The fixed seed makes every run produce the same rows, so a failing round can be repeated.
  std::mt19937 gen(20);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::vector<Int>> rows(gen() % 6);
    for (auto& r : rows) {
      // Lengths run from 0 to 4 and the row count from 0 to 5, so empty rows and an empty source
      // are both possible inputs.
      r.resize(gen() % 5);
      for (auto& v : r) v = static_cast<Int>(gen() % 100);
    }
    std::vector<std::vector<Int>> model;
    for (const auto& r : rows)
      for (std::size_t i = 0; i < r.size(); ++i) {
        // Adding one group is enough, because i climbs from 0 within each row and so is at most
        // model.size() here. Rows {7} and {8,9} give {7,8} and {9}.
        if (model.size() <= i) model.emplace_back();
        model[i].push_back(r[i]);
      }
    EXPECT_EQ(sequenceL(lists(rows)), lists(model));
    EXPECT_EQ(platform::toList(platform::map([](const platform::Seq<Int>& s) { return platform::toList(s); },
                                             sequenceL(platform::Seq<L>::fromList(lists(rows))))),
              lists(model));
  }
}

TEST(CrosswalkShapes, OneElementSources) {
  // The argument sets both the length and the elements: upTo(2) is [2,2] and upTo(0) is empty. It
  // must not be negative, since it is cast to size_t to become the length.
  auto upTo = [](Int n) { return platform::fromVector(std::vector<Int>(static_cast<std::size_t>(n), n)); };
  // Nothing and This give nil; Just a gives nil only when g a is
  EXPECT_EQ(render(crosswalk(upTo, M())), "[]");
  EXPECT_EQ(render(crosswalk(upTo, M(0))), "[]");
  EXPECT_EQ(render(crosswalk(upTo, M(2))), "[Just 2,Just 2]");
  using TS = These<std::string, Int>;
  // Only the second component is handed to upTo. The first is carried along and repeated beside
  // each element produced, and a This has no element to hand over, so its result is empty.
  const std::pair<TS, std::string> these[] = {
      {TS::This(std::string("x")), "[]"},
      {TS::That(Int{2}), "[That 2,That 2]"},
      {TS::MkThese(std::string("x"), Int{1}), "[These \"x\" 1]"},
  };
  for (const auto& [t, want] : these) EXPECT_EQ(render(crosswalk(upTo, t)), want);
  EXPECT_EQ(render(crosswalk(upTo, std::make_pair(std::string("k"), Int{2}))), "[(\"k\",2),(\"k\",2)]");
  EXPECT_EQ(render(crosswalk(upTo, platform::Identity<Int>{1})), "[Identity 1]");
  // into optionals
  auto positive = [](Int v) { return v > 0 ? M(v) : M(); };
  EXPECT_EQ(render(crosswalk(positive, platform::Identity<Int>{-1})), "Nothing");
  // Only the 3 is tested by positive; the 9 comes through unchanged inside the Just.
  EXPECT_EQ(render(crosswalk(positive, std::make_pair(Int{9}, Int{3}))), "Just (9,3)");
}

TEST(CrosswalkCompose, OuterOfInner) {
  // A list of optional rows: the rows that are present, transposed.
  using C = platform::Compose<ListF, MaybeF, L>;
  // In the last case the missing row vanishes instead of leaving a Nothing in each group. Position
  // 0 collects 1 and 3 from the two present rows, and position 1 only the 2.
  const std::pair<std::vector<std::optional<L>>, std::string> cases[] = {
      {{}, "[]"},
      {{std::nullopt}, "[]"},
      {{L{1, 2}, std::nullopt, L{3}}, "[[Just 1,Just 3],[Just 2]]"},
  };
  for (const auto& [rows, want] : cases) {
    SCOPED_TRACE(want);
    auto r = sequenceL(C{platform::fromVector(rows)});
    // The inner groups come back wrapped in Compose, so each is opened to its plain list of
    // optionals before rendering.
    EXPECT_EQ(render(platform::map([](const platform::Compose<ListF, MaybeF, Int>& c) { return c.value; }, r)), want);
  }
}

// Both sides are lined up by position. With {1,2} and {3}, position 0 has both and gives These 1
// 3, while position 1 has only the left and gives This 2.
TEST(Bicrosswalk, Cases) {
  using TL = These<L, L>;
  const std::pair<TL, std::string> cases[] = {
      {TL::MkThese(L{1, 2}, L{3}), "[These 1 3,This 2]"},
      {TL::MkThese(L{}, L{3, 4}), "[That 3,That 4]"},
      {TL::This(L{1, 2}), "[This 1,This 2]"},
      {TL::That(L{}), "[]"},
  };
  for (const auto& [t, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(render(bisequenceL(t)), want);
    auto neg = [](const L& r) { return platform::map([](Int v) { return -v; }, r); };
    // Mapping during the walk must equal mapping both sides first and then sequencing.
    EXPECT_EQ(bicrosswalk(neg, neg, t), bisequenceL(platform::bimap(neg, neg, t)));
  }
  using E = Either<L, M>;
  EXPECT_EQ(render(bisequenceL(Either<M, M>::Left(M(1)))), "Just (Left 1)");
  EXPECT_EQ(render(bisequenceL(Either<M, M>::Right(M()))), "Nothing");
  // Both functions must produce the same target. The left side is already a list, so the optional
  // on the right becomes a list of zero or one element.
  auto asList = [](const M& m) { return m ? L{*m} : L{}; };
  auto same = [](const L& r) { return r; };
  EXPECT_EQ(render(bicrosswalk(same, asList, E::Left(L{1, 2}))), "[Left 1,Left 2]");
  EXPECT_EQ(render(bicrosswalk(same, asList, E::Right(M(5)))), "[Right 5]");
}

// Elements are carried deferred: the shape is read without evaluating any.
TEST(CrosswalkList, ElementsStayDeferred) {
  // Both elements throw when evaluated, yet the list's own cells are intact, so its length of 2
  // can still be read.
  L bad = platform::cons<Int>(zwtest::throwing<Int>(), platform::cons<Int>(zwtest::throwing<Int>(), L()));
  LL rows{bad, L{1}, bad};
  std::vector<Int> lengths;
  // Rows of length 2, 1 and 2 give three elements at position 0 and two at position 1. Counting
  // cells does not touch the elements; evaluating one taken from bad would throw here.
  for (const L& c : sequenceL(rows)) lengths.push_back(platform::length(c));
  EXPECT_EQ(lengths, (std::vector<Int>{3, 2}));
  EXPECT_EQ(platform::length(sequenceL(platform::Seq<L>::fromList(rows))), 2);
}

}  // namespace

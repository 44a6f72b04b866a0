// Alignment and zips of streams, bundles and boxed vectors.
#include <Data/Align.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/bundle.hpp>
#include <platform/monad.hpp>
#include <platform/stream.hpp>
#include <platform/vector.hpp>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Align;
using platform::Int;
using platform::Lazy;
using platform::RecordedF;
using platform::Size;
using platform::Vector;
using platform::VectorF;
using zwtest::render;

using T = platform::These<Int, Int>;
using Items = std::vector<std::optional<Int>>;  // nullopt: a Skip at that state

// A stream of items in the recording context: the step at state i writes "<name><i>" and gives
// the item at i (a Yield, or a Skip for nullopt), then Done.
auto recorded(std::string name, Items items) {
  // The step captures the name and items by copy, so the stream stays valid after the arguments of
  // recorded are gone.
  auto step = [name, items](const Int& i) {
    using R = platform::Step<Int, Int>;
    // The entry is recorded before the item is looked at, so Yield, Skip and Done steps all leave
    // one. A stream "L" of {1} writes L0 with its Yield and L1 with its Done.
    return platform::Monad<RecordedF>::bind(platform::record(name + std::to_string(i)), [items, i](platform::Unit) {
      const auto k = static_cast<std::size_t>(i);
      // The bounds test comes first, so items is not indexed past its end. Each branch is wrapped
      // in R because the three step types need a common type in the conditional.
      R r = k >= items.size() ? R(platform::Done{})
            : items[k]        ? R(platform::Yield<Int, Int>{*items[k], i + 1})
                              : R(platform::Skip<Int>{i + 1});
      return platform::Monad<RecordedF>::return_(r);
    });
  };
  return platform::Stream<RecordedF, Int, Int, decltype(step)>(step, 0);
}

// Steps s from its start to Done: per step, the entries it wrote, then "Skip", "Done" or the
// element's text.
template <class S>
std::vector<std::string> trace(const S& s) {
  std::vector<std::string> out;
  auto st = s.state();
  // The limit makes a stream that does not reach Done within 100 steps fail the test instead of
  // hanging it.
  for (int guard = 0; guard < 100; ++guard) {
    auto r = s.step(st);
    // Entries go in before the outcome of the same step, so the text reads in the order things
    // happened. One step may write no entry at all.
    for (const auto& e : r.entries()) out.push_back(e);
    // The step is told apart by variant index: 0 is a Yield with an element and next state, 1 is a
    // Skip with only a state, and the rest is Done.
    if (auto* y = std::get_if<0>(&r.value)) {
      out.push_back(render(y->element));
      st = y->state;
    } else if (auto* k = std::get_if<1>(&r.value)) {
      out.push_back("Skip");
      st = k->state;
    } else {
      out.push_back("Done");
      return out;
    }
  }
  ADD_FAILURE() << "no Done";
  return out;
}

using Trace = std::vector<std::string>;

TEST(StreamAlign, StepsInOrder) {
  struct Case {
    Items left, right;
    Trace steps;
  };
  // The left stream is stepped first, and its element is held while the machine reports a Skip;
  // the right step then decides between These and This. After the right side ends, its state stays
  // put, so with {1,2,3} and {10} the entry R1 comes back for each later left element. Once the
  // left side has ended, it is not stepped again, as the case {} with {1,2} shows: after L0 only R
  // entries follow.
  const Case cases[] = {
      {{}, {1, 2}, {"L0", "Skip", "R0", "That 1", "R1", "That 2", "R2", "Done"}},
      {{1, 2, 3},
       {10},
       {"L0", "Skip", "R0", "These 1 10", "L1", "Skip", "R1", "This 2", "L2", "Skip", "R1", "This 3", "L3", "Skip",
        "R1", "Done"}},
      {{1},
       {10, 20, 30},
       {"L0", "Skip", "R0", "These 1 10", "L1", "Skip", "R1", "That 20", "R2", "That 30", "R3", "Done"}},
      {{}, {}, {"L0", "Skip", "R0", "Done"}},
      {{std::nullopt, 1},
       {std::nullopt, std::nullopt, 10},
       {"L0", "Skip", "L1", "Skip", "R0", "Skip", "R1", "Skip", "R2", "These 1 10", "L2", "Skip", "R3", "Done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    EXPECT_EQ(trace(align(recorded("L", c.left), recorded("R", c.right))), c.steps);
  }
}

TEST(StreamZip, StepsInOrder) {
  struct Case {
    Items left, right;
    Trace steps;
  };
  // Zip ends as soon as the side being stepped is done. An empty left side gives L0 and Done
  // without touching the right one. With {1,2,3} and {10}, the 2 is already taken from the left
  // when R1 ends the stream, so L1 is recorded but no pair comes of it.
  const Case cases[] = {
      {{1, 2, 3}, {10}, {"L0", "Skip", "R0", "(1,10)", "L1", "Skip", "R1", "Done"}},
      {{}, {10, 20}, {"L0", "Done"}},
      {{1, std::nullopt, 2},
       {std::nullopt, 10, 20},
       {"L0", "Skip", "R0", "Skip", "R1", "(1,10)", "L1", "Skip", "L2", "Skip", "R2", "(2,20)", "L3", "Done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    EXPECT_EQ(trace(zip(recorded("L", c.left), recorded("R", c.right))), c.steps);
  }
  // 5 - 2 = 3 fixes the argument order. The left side then ends at L1, so R1 is not written.
  EXPECT_EQ(trace(zipWith([](Int x, Int y) { return x - y; }, recorded("L", {5}), recorded("R", {2}))),
            (Trace{"L0", "Skip", "R0", "3", "L1", "Done"}));
}

TEST(StreamAlign, NilIsDone) {
  auto n = nil<platform::StreamF<RecordedF>, Int>();
  EXPECT_EQ(trace(n), Trace{"Done"});
  // The first Skip has no entry before it: nil records nothing, and its end only moves the machine
  // over to the right stream.
  EXPECT_EQ(trace(align(n, recorded("R", {7}))), (Trace{"Skip", "R0", "That 7", "R1", "Done"}));
}

// The bundle's chunk stream runs the same machine: its steps write the same entries.
TEST(BundleAlign, HintsAndChunks) {
  struct Case {
    Size left, right, aligned, zipped;
  };
  // Aligning takes the larger size and zipping the smaller. Exact(5) with Max(3) aligns to
  // Exact(5), since at most 3 elements cannot lengthen the result, but zips only to Max(3). An
  // unknown side leaves the aligned size unknown, while the zip is still bounded by the 2 of the
  // other.
  const Case cases[] = {
      {Size::Exact(3), Size::Exact(5), Size::Exact(5), Size::Exact(3)},
      {Size::Exact(5), Size::Max(3), Size::Exact(5), Size::Max(3)},
      {Size::Max(2), Size::Unknown(), Size::Unknown(), Size::Max(2)},
  };
  using V = platform::VectorF;
  for (const Case& c : cases) {
    SCOPED_TRACE(render(c.aligned));
    // The hints are passed in separately from the items and need not match them: here two items on
    // the left and one on the right in every case. Only the combination of hints is under test.
    auto l = platform::fromStream<V>(recorded("L", {1, 2}), c.left);
    auto r = platform::fromStream<V>(recorded("R", {10}), c.right);
    auto a = align(l, r);
    EXPECT_EQ(a.sizeHint, c.aligned);
    EXPECT_FALSE(a.vector.has_value());
    EXPECT_EQ(zip(l, r).sizeHint, c.zipped);
    Trace chunks;
    auto st = a.chunks.state();
    // There is no step limit here, so the loop relies on the chunk stream reaching Done.
    for (;;) {
      auto step = a.chunks.step(st);
      for (const auto& e : step.entries()) chunks.push_back(e);
      if (auto* y = std::get_if<0>(&step.value)) {
        // Each chunk holds a single element, which is what lets its steps be compared one by one
        // with those of the element stream.
        EXPECT_EQ(y->element.count, 1);
        st = y->state;
      } else if (auto* k = std::get_if<1>(&step.value)) {
        st = k->state;
      } else {
        break;
      }
    }
    Trace elements;
    // trace also returns outcomes, so only texts starting with L or R are kept. This works because
    // the outcomes here start with S, D or T.
    for (const auto& e : trace(a.elements))
      if (e[0] == 'L' || e[0] == 'R') elements.push_back(e);
    EXPECT_EQ(chunks, elements);
  }
  auto n = nil<platform::BundleF<RecordedF, V>, Int>();
  EXPECT_EQ(n.sizeHint, Size::Exact(0));
  EXPECT_EQ(trace(n.elements), Trace{"Done"});
}

// Identity context, into vectors through the bundle builder.
TEST(BundleAlign, BuildsVectors) {
  const platform::UVector<Int> a{1, 2, 3};
  const platform::UVector<Int> b{10};
  // A missing side counts as 0, so the aligned sums are 1 + 10, 2 and 3. The function is
  // symmetric, which is why the call with b and a swapped below expects the same vector.
  auto sum = [](const T& t) { return (t.hasHere() ? t.here() : 0) + (t.hasThere() ? t.there() : 0); };
  EXPECT_EQ(platform::fromBundle(alignWith(sum, platform::bundle(a), platform::bundle(b))),
            (platform::UVector<Int>{11, 2, 3}));
  EXPECT_EQ(platform::fromBundle(zipWith([](Int x, Int y) { return x * y; }, platform::bundle(a), platform::bundle(b))),
            (platform::UVector<Int>{10}));
  EXPECT_EQ(alignVectorWith<platform::UVectorF>(sum, b, a), (platform::UVector<Int>{11, 2, 3}));
}

Vector<Int> vec(std::vector<Int> xs) { return Vector<Int>::fromStdVector(xs); }
platform::List<Int> list(const std::vector<Int>& xs) { return platform::List<Int>::fromContainer(xs); }

TEST(VectorAlign, AgreesWithLists) {
  // Pairing every length from 0 to 3 with every other covers an empty side, equal lengths, and
  // either side being longer.
  const std::vector<std::vector<Int>> sides = {{}, {1}, {1, 2}, {1, 2, 3}};
  for (const auto& x : sides) {
    for (const auto& y : sides) {
      // The right values are ten times the left ones, so sides that were swapped would show up in
      // the text.
      const std::vector<Int> yy = [&] {
        std::vector<Int> v;
        for (Int e : y) v.push_back(e * 10);
        return v;
      }();
      SCOPED_TRACE(render(vec(x)) + " " + render(vec(yy)));
      // The containers have different types, so they are compared through their rendered text,
      // with the list result as the reference.
      EXPECT_EQ(render(align(vec(x), vec(yy))), render(align(list(x), list(yy))));
      EXPECT_EQ(render(zip(vec(x), vec(yy))), render(zip(list(x), list(yy))));
      auto f = [](Int i, const T& t) { return render(i) + ":" + render(t); };
      EXPECT_EQ(render(ialignWith(f, vec(x), vec(yy))), render(ialignWith(f, list(x), list(yy))));
      auto g = [](Int i, Int p, Int q) { return i * 100 + p * q; };
      EXPECT_EQ(render(izipWith(g, vec(x), vec(yy))), render(izipWith(g, list(x), list(yy))));
    }
  }
}

TEST(VectorAlign, Cases) {
  auto f = [](const T& t) { return render(t); };
  EXPECT_EQ(render(alignWith(f, vec({1, 2, 3}), vec({10}))), R"(["These 1 10","This 2","This 3"])");
  EXPECT_EQ(render(align(vec({}), vec({7, 8}))), "[That 7,That 8]");
  EXPECT_EQ(render(zip(vec({1, 2, 3}), vec({10, 20}))), "[(1,10),(2,20)]");
  EXPECT_EQ(render(izipWith(
                [](Int i, Int a, Int b) {
                  return std::vector<Int>{i, a, b};
                },
                vec({1, 2}), vec({7, 8, 9}))),
            "[[0,1,7],[1,2,8]]");
  // The index runs over the longer side, so position 1 is reported even though only the right
  // vector has it.
  EXPECT_EQ(render(ialignWith([](Int i, const T& t) { return render(i) + " " + render(t); }, vec({1}), vec({7, 8}))),
            R"(["0 These 1 7","1 That 8"])");
  auto un = unzip(Vector<std::pair<Int, Int>>());
  EXPECT_EQ(un.first.force().size() + un.second.force().size(), 0);
  const auto& n = nil<VectorF, Int>();
  EXPECT_EQ(n.size(), 0);
  EXPECT_EQ((nil<VectorF, Int>().array()), n.array());
}

// Nothing is evaluated before it is examined; a failing element fails only its own slot.
TEST(VectorAlign, Deferral) {
  // The middle slot throws when forced, while its neighbours hold plain values.
  const auto bad = Vector<Int>::fromSlots({Lazy<Int>(1), zwtest::throwing<Int>(), Lazy<Int>(3)});
  const auto good = vec({10, 20});
  int calls = 0;
  auto counted = [&calls](const T& t) {
    ++calls;
    return t.here();
  };
  auto aligned = alignWith(counted, bad, good);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(aligned.size(), 3);
  // Position 2 exists only in bad, so this is a This with value 3, and it makes the first call.
  EXPECT_EQ(aligned[2], 3);
  EXPECT_THROW((void)aligned[1], std::runtime_error);
  // The failing slot counts too, since counted adds one before here() throws. Slot 0 was not read,
  // so the total is 2 and not 3.
  EXPECT_EQ(calls, 2);
  auto zipped = zip(bad, good);
  EXPECT_EQ(zipped.size(), 2);
  EXPECT_EQ(zipped[0].first.force(), 1);
  EXPECT_EQ(zipped[0].second.force(), 10);
  EXPECT_EQ(zipped[1].second.force(), 20);  // only the examined component is evaluated
  EXPECT_THROW((void)zipped[1].first.force(), std::runtime_error);
}

TEST(VectorUnzip, OneCallPerSlot) {
  int calls = 0;
  // The count goes up before the throw, so a failing call is counted as well.
  auto split = [&calls](Int x) {
    ++calls;
    if (x == 2) throw std::runtime_error("two");
    return std::make_pair(x, -x);
  };
  auto parts = unzipWith(split, vec({1, 2, 3}));
  EXPECT_EQ(calls, 0);
  // Forcing a part yields the vector with its slots still unevaluated, so the count below remains
  // 0.
  const Vector<Int>& firsts = parts.first.force();
  const Vector<Int>& seconds = parts.second.force();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(firsts[0], 1);
  EXPECT_EQ(seconds[0], -1);
  EXPECT_EQ(seconds[2], -3);
  // Slot 0 was read from both vectors but split once, and slot 2 once from the second vector only,
  // so the total is 2.
  EXPECT_EQ(calls, 2);
  // The shared call for slot 1 fails, and the exception reaches the reader of either vector.
  EXPECT_THROW((void)firsts[1], std::runtime_error);
  EXPECT_THROW((void)seconds[1], std::runtime_error);
  auto pairs = unzip(zip(vec({1, 2}), vec({5, 6})));
  EXPECT_EQ(render(pairs.first.force()), "[1,2]");
  EXPECT_EQ(render(pairs.second.force()), "[5,6]");
}

}  // namespace

// Streams and bundles: step results and states, the recording context's log, size hints,
// vectors built from bundles, and million-element streams built without stack growth.
#include <gtest/gtest.h>
#include <scale.hpp>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "allocation_count.hpp"
#include "platform/bundle.hpp"
#include "platform/error.hpp"
#include "platform/list.hpp"
#include "platform/monad.hpp"
#include "platform/show.hpp"
#include "platform/stream.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"
#include "small_stack.hpp"

using namespace platform;

using test_support::allocations;

namespace {

// One step result as text: "Yield 3 @1", "Skip @2", "Done" (states shown when they are Ints).
template <class A, class S>
std::string describe(const Step<A, S>& r) {
  auto state = [](const S& s) {
    if constexpr (std::is_same_v<S, Int>)
      return " @" + std::to_string(s);
    else
      return std::string();
  };
  if (auto* y = std::get_if<0>(&r)) {
    if constexpr (isDeferred<A>)
      return "Yield " + show(y->element.force()) + state(y->state);
    else
      return "Yield " + show(y->element) + state(y->state);
  }
  if (auto* k = std::get_if<1>(&r)) return "Skip" + state(k->state);
  return "Done";
}

// Steps an identity-context stream from its start to Done (at most 50 steps), describing each
// result; then steps every state it handed out once more and expects the same results again.
template <class St>
std::vector<std::string> trace(const St& s) {
  std::vector<std::string> out;
  std::vector<typename St::state_type> seen{s.state()};
  auto st = s.state();
  for (int i = 0; i < 50; ++i) {
    auto r = s.step(st).value;
    out.push_back(describe(r));
    if (auto* y = std::get_if<0>(&r))
      st = y->state;
    else if (auto* k = std::get_if<1>(&r))
      st = k->state;
    else
      break;
    seen.push_back(st);
  }
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(describe(s.step(seen[i]).value), out[i]) << "again at step " << i;
  return out;
}

// Ints from `from` below `to`; states divisible by 3 give Skip.
auto skipping(Int from, Int to) {
  return makeStream(
      [to](const Int& i) {
        using R = Step<Int, Int>;
        if (i >= to) return Identity<R>{Done{}};
        if (i % 3 == 0) return Identity<R>{Skip<Int>{i + 1}};
        return Identity<R>{Yield<Int, Int>{i * 10, i + 1}};
      },
      from);
}

TEST(Stream, StepTables) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> run;
    std::vector<std::string> steps;
  };
  const Vector<Int> v{1, 2, 3};
  const std::vector<Case> cases = {
      {"boxed vector", [&] { return trace(stream(v)); }, {"Yield 1 @1", "Yield 2 @2", "Yield 3 @3", "Done"}},
      {"slice", [&] { return trace(stream(slice(1, 2, v))); }, {"Yield 2 @1", "Yield 3 @2", "Done"}},
      {"empty vector", [] { return trace(stream(Vector<Int>())); }, {"Done"}},
      {"unboxed vector",
       [] {
         return trace(stream(UVector<double>{0.5, 2}));
       },
       {"Yield 0.5 @1", "Yield 2.0 @2", "Done"}},
      {"list",
       [] {
         return trace(stream(List<std::string>{"a", "b"}));
       },
       {"Yield \"a\"", "Yield \"b\"", "Done"}},
      {"empty list", [] { return trace(stream(List<Int>())); }, {"Done"}},
      {"skips",
       [] { return trace(skipping(2, 7)); },
       {"Yield 20 @3", "Skip @4", "Yield 40 @5", "Yield 50 @6", "Skip @7", "Done"}},
      {"mapped skips",
       [] { return trace(fmap([](Int x) { return x + 1; }, skipping(2, 5))); },
       {"Yield 21 @3", "Skip @4", "Yield 41 @5", "Done"}},
      {"mapped slots",
       [&] { return trace(fmap([](Int x) { return std::to_string(x * 2); }, stream(v))); },
       {"Yield \"2\" @1", "Yield \"4\" @2", "Yield \"6\" @3", "Done"}},
      {"erased", [] { return trace(Stream<IdentityF, Int>(skipping(5, 7))); }, {"Yield 50", "Skip", "Done"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.steps) << c.name;
}

// A stream whose every step writes "<name> <state>: <result>" to the log of the recording context.
auto recordingSkipping(std::string name, Int from, Int to) {
  return makeStream(
      [name, to](const Int& i) {
        using R = Step<Int, Int>;
        R r = i >= to ? R(Done{}) : i % 3 == 0 ? R(Skip<Int>{i + 1}) : R(Yield<Int, Int>{i * 10, i + 1});
        return Monad<RecordedF>::then_(record(name + " " + std::to_string(i) + ": " + describe(r)),
                                       return_<RecordedF>(r));
      },
      from);
}

TEST(Stream, TheRecordingContextShowsEveryStepInOrder) {
  auto s = recordingSkipping("s", 2, 6);
  const std::vector<std::string> steps = {"s 2: Yield 20 @3", "s 3: Skip @4", "s 4: Yield 40 @5", "s 5: Yield 50 @6",
                                          "s 6: Done"};
  Recorded<List<Int>> run = toList(s);
  EXPECT_EQ(run.value, (List<Int>{20, 40, 50}));
  EXPECT_EQ(run.entries(), steps);

  // Mapping and erasing keep the steps and their order; f runs on each element as it is yielded.
  std::vector<Int> seen;
  auto mapped = fmap(
      [&seen](Int x) {
        seen.push_back(x);
        return x + 1;
      },
      s);
  Recorded<List<Int>> m = toList(Stream<RecordedF, Int>(mapped));
  EXPECT_EQ(m.value, (List<Int>{21, 41, 51}));
  EXPECT_EQ(m.entries(), steps);
  EXPECT_EQ(seen, (std::vector<Int>{20, 40, 50}));

  // A single step of the original stream, stepped by hand at a state it handed out.
  EXPECT_EQ(s.step(5).entries(), std::vector<std::string>{"s 5: Yield 50 @6"});
}

TEST(Stream, RecordedSequencingKeepsTheLogInOrder) {
  auto r = [](const char* e) { return record(e); };
  struct Case {
    Recorded<Unit> action;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {return_<RecordedF>(unit), {}},
      {Monad<RecordedF>::then_(r("a"), r("b")), {"a", "b"}},
      {Monad<RecordedF>::then_(Monad<RecordedF>::then_(r("a"), r("b")), r("c")), {"a", "b", "c"}},
      {Monad<RecordedF>::then_(r("a"), Monad<RecordedF>::then_(r("b"), r("c"))), {"a", "b", "c"}},
      {bind(r("a"), [&](Unit) { return Monad<RecordedF>::then_(r("b"), return_<RecordedF>(unit)); }), {"a", "b"}},
      {Applicative<RecordedF>::seqLeft(r("a"), r("b")), {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.action.entries(), c.log);
  // A shared log is copied, not changed, when joined.
  Recorded<Unit> a = r("a");
  Recorded<Unit> ab = Monad<RecordedF>::then_(a, r("b"));
  EXPECT_EQ(a.entries(), std::vector<std::string>{"a"});
  EXPECT_EQ(ab.entries(), (std::vector<std::string>{"a", "b"}));
}

TEST(Stream, ListsAreLazyInTheIdentityContext) {
  // An infinite list streams to an infinite list; only what is walked is stepped.
  auto steps = std::make_shared<std::atomic<Int>>(0);
  auto counted = makeStream(
      [steps](const Int& i) {
        ++*steps;
        return Identity<Step<Int, Int>>{Yield<Int, Int>{i, i + 1}};
      },
      Int{0});
  List<Int> xs = toList(counted).value;
  EXPECT_EQ(*steps, 0);
  EXPECT_EQ(take(3, xs), (List<Int>{0, 1, 2}));
  EXPECT_EQ(*steps, 3);
  EXPECT_EQ(take(4, toList(stream(repeat<Int>(7))).value), (List<Int>{7, 7, 7, 7}));

  // Elements stay deferred through streams, mapping and lists: a failing one fails only there.
  const Vector<Int> v = Vector<Int>::generate(3, [](Int i) -> Int {
    if (i == 1) throw std::runtime_error("element 1");
    return i;
  });
  Int calls = 0;
  List<Int> mapped = toList(fmap(
                                [&calls](Int x) {
                                  ++calls;
                                  return x * 100;
                                },
                                stream(v)))
                         .value;
  EXPECT_EQ(length(mapped), 3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(index(mapped, 2), 200);
  EXPECT_THROW((void)index(mapped, 1), std::runtime_error);
  EXPECT_EQ(calls, 1);
}

TEST(SizeHint, LargerAndSmaller) {
  const Size e3 = Size::Exact(3), e5 = Size::Exact(5), m2 = Size::Max(2), m4 = Size::Max(4), m6 = Size::Max(6),
             u = Size::Unknown();
  struct Case {
    Size a, b, larger, smaller;
  };
  const std::vector<Case> cases = {
      {e3, e5, e5, e3},                          //
      {e3, e3, e3, e3},                          //
      {Size::Exact(0), e3, e3, Size::Exact(0)},  //
      {e3, m2, e3, m2},                          // the exact side is at least the bound
      {e3, m4, m4, Size::Max(3)},                //
      {e3, u, u, Size::Max(3)},                  //
      {m4, m6, m6, m4},                          //
      {m4, u, u, m4},                            //
      {u, u, u, u},                              //
  };
  for (const Case& c : cases) {
    const std::string what = show(c.a) + " and " + show(c.b);
    EXPECT_EQ(larger(c.a, c.b), c.larger) << what;
    EXPECT_EQ(larger(c.b, c.a), c.larger) << what;
    EXPECT_EQ(smaller(c.a, c.b), c.smaller) << what;
    EXPECT_EQ(smaller(c.b, c.a), c.smaller) << what;
  }
  EXPECT_EQ(show(std::vector<Size>{e3, m2, u}), "[Exact 3,Max 2,Unknown]");
  std::string inner;
  Show<Size>::showsPrec(11, e3, inner);
  EXPECT_EQ(inner, "(Exact 3)");
  EXPECT_EQ(e3.upperBound(), 3);
  EXPECT_EQ(u.upperBound(), std::nullopt);
  for (auto make : {&Size::Exact, &Size::Max}) {
    try {
      (void)make(-1);
      ADD_FAILURE() << "a negative hint was accepted";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), "a size hint cannot be negative: -1");
    }
  }
}

// A stream of 0 .. n-1 that skips every state divisible by 3 (so it yields n - ceil(n/3) values).
auto upTo(Int n) {
  return makeStream(
      [n](const Int& i) {
        using R = Step<Int, Int>;
        if (i >= n) return Identity<R>{Done{}};
        if (i % 3 == 0) return Identity<R>{Skip<Int>{i + 1}};
        return Identity<R>{Yield<Int, Int>{i, i + 1}};
      },
      Int{0});
}
std::vector<Int> upToExpected(Int n) {
  std::vector<Int> out;
  for (Int i = 0; i < n; ++i)
    if (i % 3 != 0) out.push_back(i);
  return out;
}

TEST(Bundle, BuildsVectorsWhateverTheHint) {
  struct Case {
    const char* name;
    Size hint;
  };
  // 10 states give 6 elements: hints exact, above, below and absent all build the same vector.
  for (const Case& c :
       {Case{"exact", Size::Exact(6)}, Case{"bound above", Size::Max(40)}, Case{"bound below", Size::Max(2)},
        Case{"exact too low", Size::Exact(1)}, Case{"unknown", Size::Unknown()}}) {
    EXPECT_EQ(fromBundle(fromStream<UVectorF>(upTo(10), c.hint)).toStdVector(), upToExpected(10)) << c.name;
    EXPECT_EQ(toStdVector(fromBundle(fromStream<VectorF>(upTo(10), c.hint))), upToExpected(10)) << c.name;
  }
  EXPECT_EQ(fromBundle(fromStream<UVectorF>(upTo(0))).size(), 0);
  EXPECT_EQ(fromBundle(fromStream<VectorF>(upTo(1), Size::Exact(0))).size(), 0);
}

TEST(Bundle, VectorsAndMapping) {
  const Vector<Int> v{1, 2, 3};
  auto b = bundle(v);
  EXPECT_EQ(b.sizeHint, Size::Exact(3));
  // The whole vector is handed back as it is, sharing its array.
  EXPECT_EQ(fromBundle(b).array(), v.array());
  // Its chunk stream is one chunk of the whole vector.
  auto r = b.chunks.step(b.chunks.state()).value;
  ASSERT_EQ(r.index(), 0u);
  EXPECT_EQ(std::get<0>(r).element.count, 3);
  EXPECT_EQ(b.chunks.step(std::get<0>(r).state).value.index(), 2u);
  EXPECT_EQ(bundle(Vector<Int>()).chunks.step(false).value.index(), 2u);
  // Through the erased form the chunk stream still builds the vector.
  Bundle<IdentityF, VectorF, Lazy<Int>> erased = b;
  erased.vector.reset();
  EXPECT_EQ(fromBundle(erased), v);

  // Mapping keeps the hint, drops the whole vector and defers f in a boxed target.
  Int calls = 0;
  auto mapped = fmap(
      [&calls](Int x) {
        ++calls;
        return x * 2;
      },
      b);
  EXPECT_FALSE(mapped.vector);
  EXPECT_EQ(mapped.sizeHint, Size::Exact(3));
  Vector<Int> w = fromBundle(mapped);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(w, (Vector<Int>{2, 4, 6}));
  EXPECT_EQ(calls, 3);

  // Unboxed: strict all the way, the storage allocated once at the exact length.
  const UVector<Int> u{5, 6, 7, 8};
  EXPECT_TRUE(fromBundle(bundle(u)).sharesStorageWith(u));
  auto twice = fmap([](Int x) { return x * 2; }, fmap([](Int x) { return x + 1; }, bundle(u)));
  EXPECT_EQ(fromBundle(twice), (UVector<Int>{12, 14, 16, 18}));
  EXPECT_EQ(fromBundle(fmap([](Int x) { return x * 0.5; }, bundle(u))), (UVector<double>{2.5, 3, 3.5, 4}));
  // The table's fmap is the same mapping.
  EXPECT_EQ(fromBundle(Functor<BundleF<IdentityF, UVectorF>>::fmap([](Int x) { return -x; }, bundle(u))),
            (UVector<Int>{-5, -6, -7, -8}));
}

// A chunk stream of one chunk that writes only its first slot, or claims a negative count.
auto oneChunk(Int count) {
  using C = Chunk<VectorF, Int>;
  auto chunks = makeStream(
      [count](const bool& sent) {
        using R = Step<C, bool>;
        if (sent) return Identity<R>{Done{}};
        return Identity<R>{Yield<C, bool>{C(count, [](Lazy<Int>* out) { out[0] = Lazy<Int>(9); }), true}};
      },
      false);
  return Bundle<IdentityF, VectorF, Int>(Stream<IdentityF, Int>(upTo(0)), chunks, std::nullopt, Size::Unknown());
}

TEST(Bundle, FaultyChunksFailInPlainWords) {
  Vector<Int> v = fromBundle(oneChunk(2));
  ASSERT_EQ(v.size(), 2);
  EXPECT_EQ(v[0], 9);
  try {
    (void)v[1];
    ADD_FAILURE() << "an unwritten slot was read";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "a chunk left an element of the vector unwritten");
  }
  try {
    (void)fromBundle(oneChunk(-2));
    ADD_FAILURE() << "a negative chunk was written";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "a chunk cannot hold a negative count: -2");
  }
}

// The allocations f makes.
template <class F>
Int allocationsOf(F f) {
  Int before = allocations;
  f();
  return allocations - before;
}

TEST(Bundle, TheIdentityPathAllocatesNothingPerStep) {
  auto fused = [](Int n) {
    const UVector<Int> u = UVector<Int>::generate(n, [](Int i) { return i; });
    UVector<Int> a, b;
    Int made = allocationsOf([&] {
      a = fromBundle(fmap([](Int x) { return x * 2; }, fmap([](Int x) { return x + 1; }, bundle(u))));
      b = fromBundle(fromStream<UVectorF>(upTo(n)));
    });
    EXPECT_EQ(a.size(), n);
    EXPECT_EQ(b.size(), static_cast<Int>(upToExpected(n).size()));
    return made;
  };
  EXPECT_EQ(fused(10), fused(10'000));
  // The erased form allocates each state it hands out: the count sees it.
  auto erased = [](Int n) {
    return allocationsOf([&] { (void)fromBundle(fromStream<UVectorF>(Stream<IdentityF, Int>(upTo(n)))); });
  };
  EXPECT_GT(erased(10'000), erased(10) + 9'000);
}

// ---- a million elements -------------------------------------------------------------------------

constexpr Int kMillion = 1'000'000;

// Steps run through a context's bind nest one frame group per element (on fresh stack segments
// past the thread's own stack): a few hundred bytes each, several times that under the sanitizer.
constexpr Int kRecordedSteps = test_support::scaled(kMillion);

TEST(Deep, AMillionElementsBuildVectorsInALoop) {
  constexpr Int size = test_support::scaled(kMillion);  // a million in the plain build
  const UVector<Int> source = UVector<Int>::generate(size, [](Int i) { return i; });
  const std::vector<Int> expected = upToExpected(size);
  auto check = [&] {
    // A stream with no hint, built into both kinds of vector.
    UVector<Int> a = fromBundle(fromStream<UVectorF>(upTo(size)));
    Vector<Int> b = fromBundle(fromStream<VectorF>(upTo(size)));
    // A bundle with an exact hint, mapped twice, through the erased form as well.
    auto mapped = fmap([](Int x) { return x - 1; }, fmap([](Int x) { return x + 1; }, bundle(source)));
    UVector<Int> c = fromBundle(mapped);
    Vector<Int> d =
        fromBundle(Bundle<IdentityF, VectorF, Int>(fromStream<VectorF>(Stream<IdentityF, Int>(stream(source)))));
    // A lazy list of them, walked.
    Int walked = length(toList(stream(c)).value);
    return a.toStdVector() == expected && toStdVector(b) == expected && c == source &&
           toStdVector(d) == source.toStdVector() && walked == size;
  };
  EXPECT_TRUE(check());
  bool onThread = false;
  // 256 KiB: far too small for anything that nests per element.
  test_support::onSmallStack(256 * 1024, [&] { onThread = check(); });
  EXPECT_TRUE(onThread);
}

TEST(Deep, RecordedStepsNestAsDeepAsMemoryAllows) {
  auto run = [] {
    auto s = makeStream(
        [](const Int& i) {
          using R = Step<Int, Int>;
          R r = i >= kRecordedSteps ? R(Done{}) : R(Yield<Int, Int>{i, i + 1});
          return Monad<RecordedF>::then_(i % 1000 == 0 ? record(std::to_string(i)) : return_<RecordedF>(unit),
                                         return_<RecordedF>(r));
        },
        Int{0});
    Recorded<List<Int>> r = toList(s);
    std::vector<std::string> log = r.entries();
    const auto entries = static_cast<std::size_t>(kRecordedSteps / 1000 + 1);
    bool inOrder = log.size() == entries && log.front() == "0" &&
                   log[entries / 2] == std::to_string(kRecordedSteps / 2) &&
                   log.back() == std::to_string(kRecordedSteps);
    return inOrder && length(r.value) == kRecordedSteps;
  };
  EXPECT_TRUE(run());
  bool onThread = false;
  std::thread([&] { onThread = run(); }).join();
  EXPECT_TRUE(onThread);
}

}  // namespace

// Streams and bundles: step results and states, the recording context's log, size hints,
// vectors built from bundles, and million-element streams built without stack growth.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/error.hpp"
#include "platform/list.hpp"
#include "platform/monad.hpp"
#include "platform/show.hpp"
#include "platform/stream.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"

using namespace platform;

namespace {

// One step result as text: "Yield 3 @1", "Skip @2", "Done" (states shown when they are Ints).
template <class A, class S>
std::string describe(const Step<A, S>& r) {
  auto state = [](const S& s) {
    if constexpr (std::is_same_v<S, Int>) return " @" + std::to_string(s);
    else return std::string();
  };
  if (auto* y = std::get_if<0>(&r)) {
    if constexpr (isDeferred<A>) return "Yield " + show(y->element.force()) + state(y->state);
    else return "Yield " + show(y->element) + state(y->state);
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
    if (auto* y = std::get_if<0>(&r)) st = y->state;
    else if (auto* k = std::get_if<1>(&r)) st = k->state;
    else break;
    seen.push_back(st);
  }
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(describe(s.step(seen[i]).value), out[i]) << "again at step " << i;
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
      {"unboxed vector", [] { return trace(stream(UVector<double>{0.5, 2})); }, {"Yield 0.5 @1", "Yield 2.0 @2", "Done"}},
      {"list", [] { return trace(stream(List<std::string>{"a", "b"})); }, {"Yield \"a\"", "Yield \"b\"", "Done"}},
      {"empty list", [] { return trace(stream(List<Int>())); }, {"Done"}},
      {"skips", [] { return trace(skipping(2, 7)); },
       {"Yield 20 @3", "Skip @4", "Yield 40 @5", "Yield 50 @6", "Skip @7", "Done"}},
      {"mapped skips", [] { return trace(fmap([](Int x) { return x + 1; }, skipping(2, 5))); },
       {"Yield 21 @3", "Skip @4", "Yield 41 @5", "Done"}},
      {"mapped slots", [&] { return trace(fmap([](Int x) { return std::to_string(x * 2); }, stream(v))); },
       {"Yield \"2\" @1", "Yield \"4\" @2", "Yield \"6\" @3", "Done"}},
      {"erased", [] { return trace(Stream<IdentityF, Int>(skipping(5, 7))); }, {"Yield 50", "Skip", "Done"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.steps) << c.name;
}

}  // namespace

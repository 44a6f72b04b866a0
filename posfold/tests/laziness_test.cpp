// Elements the indexed folds leave unexamined, and the monoid folds at a million elements.
#include <gtest/gtest.h>
#include <Data/Functor/WithIndex/Instances.hpp>
#include <scale.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/hash_map.hpp>
#include <platform/solo.hpp>
#include <platform/vector.hpp>

#include "posfold_support.hpp"

namespace {

using platform::HashMap;
using platform::Int;
using platform::Lazy;
using platform::Solo;
using platform::Unit;
using platform::Vector;

// Runs the indexed folds and imap over a Vector, a Solo and a HashMap that each hold a deferred
// element throwing "boom", and checks that the throw appears when the passed function needs the
// element and not otherwise. casesFor turns one container into named pairs of closures, and the
// first test joins the three lists and runs both closures of each pair. The later tests fold many
// short strings, comparing result sizes and printing times, and then pin the grouping of the parts
// with Shape, whose combination is not associative.
constexpr Int kScale = test_support::scaled(1000000);

// The throw sits inside the deferred closure, so building or storing this value raises nothing;
// forcing it does.
Lazy<int> boom() {
  return Lazy<int>::defer([]() -> int { throw std::runtime_error("boom"); });
}

// [boom, 5]
Vector<int> boomVector() {
  // Built from slots because a plain int element could not carry an unforced failure.
  Vector<int>::Array a;
  a.push_back(boom());
  a.push_back(Lazy<int>(5));
  return Vector<int>::fromSlots(std::move(a));
}
Solo<int> boomSolo() { return Solo<int>(boom()); }
// {1: boom, 2: 5}
HashMap<Int, int> boomMap() {
  HashMap<Int, int> m;
  // Both values go in as Lazy, so key 1 can hold boom without anything being forced while the map
  // is built.
  m = platform::insert(Int{1}, boom(), m);
  m = platform::insert(Int{2}, Lazy<int>(5), m);
  return m;
}

// A function of a deferred element that ignores it, and one that uses it.
struct Case {
  // Points into a string kept by the static names vector in casesFor, so it stays valid after that
  // function returns.
  const char* name;
  std::function<void()> ignoring;  // must not throw
  std::function<void()> using_;    // must throw "boom"
};

template <class C>
std::vector<Case> casesFor(const char* tag, C c) {
  using I = platform::IndexOf<platform::TagOf<C>>;
  using LI = const Lazy<int>&;
  auto n = [tag](const char* op) { return std::string(tag) + "." + op; };
  // Static so that the characters outlive the call; being local to a template, there is one such
  // vector per container type.
  static std::vector<std::string> names;
  auto keep = [&](std::string s) { return names.emplace_back(std::move(s)).c_str(); };
  std::vector<Case> cs;
  // Must come before the first keep. A reallocation would move the strings, and a short string
  // stores its characters inside itself, so pointers already handed out would dangle. Nine names
  // are added, within the 16 reserved.
  names.reserve(names.size() + 16);
  cs.push_back({keep(n("ifoldl")),
                [c] { (void)platform::ifoldl([](const I&, Int acc, LI) { return acc + 1; }, Int{0}, c); },
                [c] { (void)platform::ifoldl([](const I&, Int acc, LI x) { return acc + *x; }, Int{0}, c); }});
  cs.push_back({keep(n("ifoldl_")),
                [c] { (void)platform::ifoldl_([](const I&, Int acc, LI) { return acc + 1; }, Int{0}, c); },
                [c] { (void)platform::ifoldl_([](const I&, Int acc, LI x) { return acc + *x; }, Int{0}, c); }});
  // Both lambdas force r, so the fold is driven through the whole container; without that, the
  // ignoring case would stop at the first element and prove little.
  cs.push_back(
      {keep(n("ifoldr")),
       [c] { (void)platform::ifoldr([](const I&, LI, const Lazy<Int>& r) { return *r + 1; }, Int{0}, c); },
       [c] { (void)platform::ifoldr([](const I&, LI x, const Lazy<Int>& r) { return *r + *x; }, Int{0}, c); }});
  cs.push_back({keep(n("ifoldr_")),
                [c] { (void)platform::ifoldr_([](const I&, LI, Int acc) { return acc + 1; }, Int{0}, c); },
                [c] { (void)platform::ifoldr_([](const I&, LI x, Int acc) { return acc + *x; }, Int{0}, c); }});
  // The monoid here is std::string, so the ignoring closure yields one "x" per element, while the
  // using one must force the element to print it.
  cs.push_back({keep(n("ifoldMap")),
                [c] { (void)platform::ifoldMap([](const I&, LI) { return std::string("x"); }, c); },
                [c] { (void)platform::ifoldMap([](const I&, LI x) { return std::to_string(*x); }, c); }});
  cs.push_back({keep(n("ifoldMap_")),
                [c] { (void)platform::ifoldMap_([](const I&, LI) { return std::string("x"); }, c); },
                [c] { (void)platform::ifoldMap_([](const I&, LI x) { return std::to_string(*x); }, c); }});
  // These lambdas take const auto& and so do not name Lazy in their parameters; the lazyArgs
  // wrapper is what asks for deferred elements. The using case dereferences x, which works because
  // it arrives as a Lazy.
  cs.push_back({keep(n("lazyArgs")),
                [c] {
                  (void)platform::ifoldl(platform::lazyArgs([](const auto&, Int acc, const auto&) { return acc + 1; }),
                                         Int{0}, c);
                },
                [c] {
                  (void)platform::ifoldl(
                      platform::lazyArgs([](const auto&, Int acc, const auto& x) { return acc + *x; }), Int{0}, c);
                }});
  // Using every slot of imap's result, each slot ignoring its element; then one slot that uses it.
  cs.push_back({keep(n("imap")),
                [c] {
                  // The fold below takes y as a plain int, which forces each mapped slot. That
                  // runs the mapping function but must not reach the element it ignores.
                  auto r = platform::imap([](const I&, LI) { return 1; }, c);
                  (void)platform::ifoldl([](const I&, Int acc, int y) { return acc + y; }, Int{0}, r);
                },
                [c] {
                  // Forcing the slot that belongs to boom now dereferences the element, so the
                  // failure surfaces inside this closure.
                  auto r = platform::imap([](const I&, LI x) { return *x; }, c);
                  (void)platform::ifoldl([](const I&, Int acc, int y) { return acc + y; }, Int{0}, r);
                }});
  // A function of plain elements gets them evaluated, as before.
  cs.push_back({keep(n("plain")), [] {},
                [c] { (void)platform::ifoldl([](const I&, Int acc, int) { return acc; }, Int{0}, c); }});
  return cs;
}

TEST(Laziness, ElementsLeftUnexamined) {
  std::vector<Case> all;
  for (auto cs : {casesFor("Vector", boomVector()), casesFor("Solo", boomSolo()), casesFor("HashMap", boomMap())})
    all.insert(all.end(), cs.begin(), cs.end());
  // Nine cases for each of three containers. A case added to casesFor changes this number.
  ASSERT_EQ(all.size(), 27u);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW(c.ignoring());
    // Another exception type escapes the handler and fails the test, and the message check below
    // keeps an unrelated runtime_error from passing as boom.
    try {
      c.using_();
      ADD_FAILURE() << "no exception when the element is used";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "boom");
    }
  }
}

// The folds into strings at kScale / 10 and kScale elements: linear (a quadratic fold would take
// minutes at kScale). The times are printed, not checked.
void stringFolds(Int n) {
  // Each part has two characters, so a complete fold has size 2 * n; the fold into vectors adds
  // two Ints per element to reach the same size.
  std::vector<std::string> parts(static_cast<std::size_t>(n), "ab");
  const Vector<std::string> v = Vector<std::string>::fromStdVector(parts);
  HashMap<Int, std::string> m;
  for (Int i = 0; i < n; ++i) m = platform::insert(i, Lazy<std::string>(std::string("ab")), m);
  const std::size_t want = static_cast<std::size_t>(2 * n);
  using Fold = std::function<std::size_t()>;
  // The closures capture by reference and run before this function returns, while v, m and parts
  // are still alive.
  const std::vector<std::pair<const char*, Fold>> folds = {
      {"Vector ifoldMap", [&] { return platform::ifoldMap([](Int, const std::string& s) { return s; }, v).size(); }},
      {"Vector ifoldMap_", [&] { return platform::ifoldMap_([](Int, const std::string& s) { return s; }, v).size(); }},
      {"Vector foldMap", [&] { return platform::foldMap([](const std::string& s) { return s; }, v).size(); }},
      {"Vector foldMap_", [&] { return platform::foldMap_([](const std::string& s) { return s; }, v).size(); }},
      {"Vector fold", [&] { return platform::fold(v).size(); }},
      {"HashMap ifoldMap", [&] { return platform::ifoldMap([](Int, const std::string& s) { return s; }, m).size(); }},
      {"HashMap ifoldMap_", [&] { return platform::ifoldMap_([](Int, const std::string& s) { return s; }, m).size(); }},
      {"mconcat of a std::vector", [&] { return platform::mconcat(parts).size(); }},
      {"mconcat of a List", [&] { return platform::mconcat(platform::fromVector(parts)).size(); }},
      {"Vector ifoldMap of vectors",
       [&] {
         return platform::ifoldMap([](Int i, const std::string&) { return std::vector<Int>{i, i}; }, v).size();
       }},
  };
  for (const auto& [name, f] : folds) {
    SCOPED_TRACE(name);
    // The interval covers the fold and its comparison, not the building of v and m above; the List
    // case does include the conversion from parts.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f(), want);
    std::printf("%-28s %8lld elements: %.3f s\n", name, static_cast<long long>(n),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

TEST(Laziness, StringFoldsAreLinear) {
  // The sizes differ by a factor of ten, so linear folds should print times roughly ten times
  // apart.
  stringFolds(kScale / 10);
  stringFolds(kScale);
}

// Grouping: the platform's mconcat of a vector combines from the right, ending in mempty.
TEST(Laziness, VectorMconcatFoldsFromTheRight) {
  using posfold_test::Shape;
  // Had the combination started from the left, the result would read "(((e<>a)<>b)<>c)".
  EXPECT_EQ(platform::mconcat(std::vector<Shape>{{"a"}, {"b"}, {"c"}}).s, "(a<>(b<>(c<>e)))");
  EXPECT_EQ(platform::mconcat(std::vector<std::string>{"a", "b", "c"}), "abc");
  const Vector<int> v = Vector<int>::fromStdVector({1, 2, 3});
  // The parts are the indices 0, 1 and 2, not the elements, which shows that ifoldMap groups as
  // mconcat does.
  EXPECT_EQ(platform::ifoldMap([](Int i, int) { return Shape{std::to_string(i)}; }, v).s, "(0<>(1<>(2<>e)))");
  EXPECT_EQ(platform::ifoldMap(
                [](Int i, int x) {
                  // Index 0 with element 1 gives {0, 1}, then {1, 2} and {2, 3}, joined in index
                  // order.
                  return std::vector<Int>{i, x};
                },
                v),
            (std::vector<Int>{0, 1, 1, 2, 2, 3}));
}

}  // namespace

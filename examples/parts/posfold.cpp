#include <Data/Functor/WithIndex/Instances.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <platform/show.hpp>

#include "demo.hpp"

DEMO_SECTION("50", "posfold: mapping, folding and traversing with indices") {
  using namespace platform;
  Vector<std::string> v{"a", "b", "c"};
  auto w = imap([](Int i, const std::string& s) { return s + std::to_string(i); }, v);
  std::printf("imap over %s gives %s\n", show(v).c_str(), show(w).c_str());
  Int n = ifoldl_([](Int i, Int acc, const std::string&) { return acc + i; }, Int{0}, v);
  std::printf("the indices add up to %lld\n", static_cast<long long>(n));

  // A right fold stops as soon as its function does not ask for the rest.
  Vector<Int> big = Vector<Int>::generate(1'000'000, [](Int i) { return i * i; });
  Int firstOver = ifoldr([](Int i, Int x, const Lazy<Int>& rest) { return x > 1000 ? i : rest.force(); }, Int{-1}, big);
  std::printf("first index whose square passes 1000, of a million: %lld\n", static_cast<long long>(firstOver));

  // The hash map's index is the key; every walk goes in the map's node order.
  HashMap<std::string, Int> m{{"pear", 3}, {"fig", 1}, {"apple", 2}};
  auto keys = ifoldr([](const std::string& k, Int,
                        const Lazy<List<std::string>>& rest) { return List<std::string>::cons(k, rest.force()); },
                     List<std::string>(), m);
  std::printf("keys in node order: %s\n", show(keys).c_str());
  auto labelled = imap([](const std::string& k, Int x) { return k + "=" + std::to_string(x); }, m);
  std::printf("imap over %s gives %s\n", show(m).c_str(), show(labelled).c_str());

  // A traversal in the optional context: one failing element makes the whole result empty.
  auto halves = itraverse([](Int i, Int x) { return x % 2 == 0 ? std::optional<Int>(x / 2 + i) : std::nullopt; },
                          Vector<Int>{4, 8, 12});
  std::printf("itraverse halving [4,8,12] (plus index): %s\n", halves ? show(*halves).c_str() : "nothing");
  auto odd = itraverse([](Int, Int x) { return x % 2 == 0 ? std::optional<Int>(x / 2) : std::nullopt; },
                       Vector<Int>{4, 7, 12});
  std::printf("itraverse halving [4,7,12]: %s\n", odd ? show(*odd).c_str() : "nothing");

  // Tagged values and one-element tuples have the single index ().
  auto t = imap([](Unit, Int x) { return x + 1; }, tagged<struct Label>(Int{41}));
  std::printf("imap over Tagged 41 gives %s; ", show(t).c_str());
  std::printf("ifoldMap over MkSolo \"x\" gives %s\n",
              show(ifoldMap([](Unit, const std::string& s) { return s + s; }, MkSolo(std::string("x")))).c_str());
  std::printf("built as %s\n", Data::Functor::WithIndex::Instances::package());
}

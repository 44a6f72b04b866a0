#include <cstdio>
#include <string>

#include <platform/hash_map.hpp>
#include <platform/seq.hpp>
#include <platform/show.hpp>

#include "demo.hpp"

DEMO_SECTION("05", "platform: persistent containers, updated in place when owned") {
  using namespace platform;

  // A loop that does not need the old map gives it up: each insert then edits in place the
  // nodes only this map holds.
  HashMap<std::string, Int> counts;
  for (const char* w : {"fig", "pear", "fig", "apple", "fig"})
    counts = insertWith([](Int a, Int b) { return a + b; }, w, 1, std::move(counts));

  // A kept version is never changed: the first update of the copy copies its path, and the
  // later ones edit that copy in place.
  auto before = counts;
  auto after = adjust([](Int n) { return n * 10; }, "fig", std::move(counts));
  after = remove("pear", std::move(after));
  std::printf("fig before %s, after %s; pear after %s\n", show(lookup("fig", before)).c_str(),
              show(lookup("fig", after)).c_str(), show(lookup("pear", after)).c_str());

  // The same idiom on a sequence.
  Seq<Int> s;
  for (Int i = 1; i <= 5; ++i) s = snoc(std::move(s), i * i);
  s = update(0, 100, std::move(s));
  std::printf("squares, the first replaced: %s\n", show(s).c_str());
}

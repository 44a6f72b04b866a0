#include <Data/Zipwide.hpp>

#include <cstdio>
#include <string>

#include <platform/map.hpp>
#include <platform/show.hpp>
#include <platform/vector.hpp>

#include "demo.hpp"

DEMO_SECTION("61", "zipwide: aligning and zipping containers") {
  using namespace platform;
  using namespace Data::Zipwide;

  // Two maps aligned key by key: every key of either side, marked by which side had it.
  Map<std::string, Int> stock{{"apple", 3}, {"fig", 1}};
  Map<std::string, Int> prices{{"fig", 250}, {"pear", 120}};
  std::printf("align %s %s\n  = %s\n", show(stock).c_str(), show(prices).c_str(), show(align(stock, prices)).c_str());
  std::printf("zip keeps the common keys: %s\n", show(zip(stock, prices)).c_str());

  // Padding zips of two lists: the shorter side padded with Nothing.
  List<Int> xs{1, 2, 3}, ys{10};
  std::printf("padZip %s %s = %s\n", show(xs).c_str(), show(ys).c_str(), show(padZip(xs, ys)).c_str());

  // An endless list aligned with a finite one: read as far as you like.
  List<Int> naturals = iterate([](const Int& n) { return n + 1; }, Lazy<Int>(Int{0}));
  std::printf("first 4 of align [0..] [10]: %s\n", show(take(4, align(naturals, ys))).c_str());

  // Vectors align in one pass, the combining function deferred per slot.
  Vector<Int> a{1, 2, 3}, b{100, 200};
  auto sums = alignWith([](const These<Int, Int>& t) { return t.isThese() ? t.here() + t.there() : 0; }, a, b);
  std::printf("alignWith over vectors: %s\n", show(sums).c_str());
}

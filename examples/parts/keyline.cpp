/*
 * Shows the insertion-ordered map in its sequence and int-map variants, then the set. Updates
 * return new versions, so m, m2 and m3 can be printed side by side after all three are built. The
 * order of the entries, the holes left by removal and the packing that closes them are what the
 * output makes visible.
 */
#include <Data/Keyline.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <platform/show.hpp>

#include "demo.hpp"

DEMO_SECTION("20", "keyline: an insertion-ordered persistent hash map and set") {
  namespace KS = Data::Keyline::Seq;
  namespace Set = Data::KeylineSet;
  using platform::Int;
  using platform::show;

  auto m = KS::fromList(std::vector<std::pair<std::string, Int>>{{"pear", 3}, {"fig", 1}, {"kiwi", 7}});
  auto m2 = KS::insert("fig", 10, m);                        // present: keeps its place
  // Traced: m2 is pear 3, fig 10, kiwi 7. Without pear and with apple added, m3 holds fig 10, kiwi
  // 7, apple 2: three entries in four slots.
  auto m3 = KS::insert("apple", 2, KS::remove("pear", m2));  // new keys go last
  std::printf("m        %s\n", show(m).c_str());
  std::printf("m2       %s\n", show(m2).c_str());
  std::printf("m3       %s (size %lld, %lld slots: the hole of pear stays)\n", show(m3).c_str(),
              static_cast<long long>(KS::size(m3)), static_cast<long long>(m3.slots().size()));
  std::printf("packed   %lld slots\n", static_cast<long long>(KS::pack(m3).slots().size()));
  std::printf("lookup   kiwi -> %s, pear -> %s\n", show(KS::lookup("kiwi", m3)).c_str(),
              show(KS::lookup("pear", m3)).c_str());
  auto doubled = KS::map([](Int v) { return v * 2; }, m3);
  std::printf("doubled  %s\n", show(doubled).c_str());
  // The sum runs over m3, not doubled: 10 + 7 + 2 = 19.
  std::printf("sum      %lld, keys %s\n", static_cast<long long>(platform::sum(m3)), show(KS::keys(m3)).c_str());
  // at throws for an absent key, whereas lookup above returns an optional result.
  try {
    (void)KS::at(m3, "pear");
  } catch (const platform::FatalError& e) {
    std::printf("m3 ! pear: %s\n", e.message().c_str());
  }

  // Built in a loop that gives up each old version: every update edits the map in place.
  KS::Keyline<std::string, Int> counts;
  // The function adds the new count to the old one, giving plum 3, fig 2, kiwi 1 in order of first
  // appearance. Without the move, counts would still share the old version during the update.
  for (const char* w : {"plum", "fig", "plum", "kiwi", "fig", "plum"})
    counts = KS::insertWith([](Int n, Int old) { return n + old; }, w, 1, std::move(counts));
  std::printf("counts   %s\n", show(counts).c_str());

  // The int-map variant: order keys from a counter that only grows, no holes.
  namespace KI = Data::Keyline::IntMap;
  auto o = KI::insert(
      "apple", 2,
      KI::remove("pear", KI::fromList(std::vector<std::pair<std::string, Int>>{{"pear", 3}, {"fig", 1}, {"kiwi", 7}})));
  std::printf("int-map  %s, order keys:", show(o).c_str());
  // An explicit iterator loop, because orderKey belongs to the iterator and a range-for would hide
  // it.
  for (auto it = o.begin(); it != o.end(); ++it) std::printf(" %s", show(it.orderKey()).c_str());
  std::printf("\n");

  // The second c changes nothing, so the order is c, a, b; deleting and reinserting a moves it to
  // the end.
  auto s = Set::fromList({U'c', U'a', U'c', U'b'});
  std::printf("set      %s, after delete a and insert a: %s\n", show(s).c_str(),
              show(Set::insert(U'a', Set::remove(U'a', s))).c_str());
}

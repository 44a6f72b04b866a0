// One ignored result per case: CASE n ignores the nth alone, CASE -1 every one at once; CASE 0
// uses every result and must compile.
#include <platform/hash_map.hpp>
#include <platform/int_map.hpp>
#include <platform/list.hpp>
#include <platform/map.hpp>
#include <platform/non_empty.hpp>
#include <platform/seq.hpp>
#include <platform/tree.hpp>
#include <platform/vector.hpp>

#include <string>

using namespace platform;

#if CASE == 0
// The cast to void counts as a use, so a nodiscard result raises no warning here.
#define USE(x) static_cast<void>(x)
#else
// Leaves the bare expression, whose dropped result a nodiscard declaration makes the compiler
// report.
#define USE(x) x
#endif
// True for 0 and -1 whatever n is, otherwise only for the matching number: CASE 3 enables block 3
// alone.
#define CASE_ON(n) (CASE <= 0 || CASE == n)

// The containers are declared outside the conditional blocks, so each block compiles without the
// others and any diagnostic comes from the enabled call.
int main() {
  HashMap<std::string, Int> h;
#if CASE_ON(1)
  USE(insert("c", 3, h));
#endif
#if CASE_ON(2)
  USE(remove("c", h));
#endif
#if CASE_ON(3)
  USE(lookup("c", h));
#endif
  Map<std::string, Int> m;
#if CASE_ON(4)
  USE(insert("c", 3, m));
#endif
#if CASE_ON(5)
  USE(remove("c", m));
#endif
#if CASE_ON(6)
  USE(mapWithKey([](const std::string&, Int v) { return v; }, m));
#endif
  IntMap<Int> im;
#if CASE_ON(7)
  USE(insert(1, 10, im));
#endif
#if CASE_ON(8)
  USE(im.size());
#endif
  Seq<Int> s;
#if CASE_ON(9)
  USE(snoc(s, 1));
#endif
#if CASE_ON(10)
  USE(update(0, 1, s));
#endif
  Vector<Int> v{1, 2};
#if CASE_ON(11)
  USE(slice(0, 1, v));
#endif
#if CASE_ON(12)
  USE(imap([](Int i, Int x) { return i + x; }, v));
#endif
  List<Int> xs{1, 2};
#if CASE_ON(13)
  USE(cons(0, xs));
#endif
  Tree<Int> t(1);
#if CASE_ON(14)
  USE(fmap([](Int x) { return x + 1; }, t));
#endif
#if CASE_ON(15)
  USE(flatten(t));
#endif
  NonEmpty<Int> ne(1, {2});
#if CASE_ON(16)
  USE(toList(ne));
#endif
  return 0;
}

// One use of a missing table per case (CASE n, the comment names the interface; CASE -1 every
// case at once); CASE 0 makes the same calls on containers that have the tables and must compile.
#include <Data/Zipwide.hpp>

#include <functional>
#include <utility>
#include <vector>

using namespace Data::Zipwide;
using platform::Either;
using platform::Int;
using platform::List;
using platform::NonEmpty;
using P = std::pair<Int, Int>;
using T = platform::These<Int, Int>;
using E = Either<Int, Int>;

// CASE comes from the compiler's command line. A negative value turns on every block guarded by
// this macro, and 0 turns on none of them, since the blocks are numbered from 1. An undefined CASE
// counts as 0 in an #if.
#define CASE_ON(n) (CASE < 0 || CASE == n)

// The containers are built for every case, and the results are added to n so that the expressions
// are used. The sum itself has no meaning; what matters is whether the chosen block compiles. The
// casts to void at the end cover containers that a case leaves unused.
int main() {
  List<Int> xs{1};
  NonEmpty<Int> ne(1, {});
  E e = E::Right(1);
  std::optional<Int> m = 1;
  Int n = 0;
  platform::Seq<Int> sq{1};
  platform::Map<Int, Int> mp{{1, 1}};
  platform::IntMap<Int> im{{1, 1}};
  platform::Tree<Int> tree(1);
  auto mm = platform::Pair(m, m);
  // A pair with a list in one part and an optional in the other can be zipped and unzipped, but
  // unalign would need support from both parts.
  auto pl = platform::Pair(xs, m);
  platform::Compose<platform::MaybeF, platform::ListF, Int> cm{std::optional<List<Int>>(xs)};
#if CASE == 0
  n += platform::length(align(xs, xs)) + nil<platform::ListF, Int>().size() +
       Data::Zipwide::Internal::detail::settle(unalign(align(m, m)).first).value_or(0);
  n += platform::length(zip(xs, xs)) + unzip(zip(ne, ne)).first.head() + repeat<platform::NonEmptyF>(n).head();
  std::function<Int(Int)> f = [](Int x) { return x; };
  n += zip(f, f)(1).first + ialignWith([](platform::Unit, const T&) { return Int{1}; }, m, m).value_or(0);
  // The repeated list is endless, so just its head is read.
  n += repeat<platform::IdentityF>(n).value + irepeat<platform::ListF>([](Int i) { return i; }).head();
  n += align(sq, sq).size() + unalign(align(mp, mp)).first.force().size() + align(im, im).size();
  n += align(tree, tree).rootLabel().isThese() + zip(tree, tree).rootLabel().first;
  n += unalign(align(mm, mm)).first.firstPart().value_or(0) + unzip(zip(pl, pl)).first.firstPart().size();
  // An empty outer list needs no inner value, so the inner non-empty list does not stand in the
  // way. Case 14 swaps the two and has no nil.
  n += platform::length(nil<platform::ComposeF<platform::ListF, platform::NonEmptyF>, Int>().value);
  n += unzip(zip(cm, cm)).first.value.has_value() +
       ialignWith([](const std::pair<platform::Unit, Int>&, const T&) { return 1; }, cm, cm).value.has_value();
#endif
#if CASE_ON(1)  // Align
  // A non-empty list must have a head, so there is no empty value to return.
  n += nil<platform::NonEmptyF, Int>().head();
#endif
#if CASE_ON(2)  // Unalign
  n += platform::length(unalign(align(xs, xs)).first);
#endif
#if CASE_ON(3)  // Zipwide
  n += align(e, e).isRight();
#endif
#if CASE_ON(4)  // Zip
  n += zip(e, e).isRight();
#endif
#if CASE_ON(5)  // Unalign
  n += unalign(align(ne, ne)).first.head();
#endif
#if CASE_ON(6)  // Unzip
  {
    // Functions can be zipped, as case 0 does, but not unzipped.
    std::function<P(Int)> f = [](Int x) { return P(x, x); };
    n += unzip(f).first(1);
  }
#endif
#if CASE_ON(7)  // ZipwideWithIndex
  n += ialignWith([](Int, const T&) { return Int{1}; }, e, e).isRight();
#endif
#if CASE_ON(8)  // Repeat
  n += repeat<platform::EitherF<Int>>(n).isRight();
#endif
#if CASE_ON(9)  // Align
  n += nil<platform::IdentityF, Int>().value;
#endif
#if CASE_ON(10)  // Unalign
  n += unalign(align(sq, sq)).first.size();
#endif
#if CASE_ON(11)  // Repeat
  n += repeat<platform::MapF<Int>>(n).size();
#endif
#if CASE_ON(12)  // RepeatWithIndex
  n += irepeat<platform::IntMapF>([](Int i) { return i; }).size();
#endif
#if CASE_ON(13)  // Unalign
  // The outer optional can be unaligned, but the composition with a list cannot.
  n += unalign(align(cm, cm)).first.value.has_value();
#endif
#if CASE_ON(14)  // Align
  n += nil<platform::ComposeF<platform::NonEmptyF, platform::ListF>, Int>().value.head().size();
#endif
#if CASE_ON(15)  // Align
  // A tree has at least a root label, so it has no empty form either.
  n += nil<platform::TreeF, Int>().rootLabel();
#endif
#if CASE_ON(16)  // ZipwideWithIndex
  n += ialignWith([](Int, const T&) { return Int{1}; }, tree, tree).rootLabel();
#endif
#if CASE_ON(17)  // Unalign
  n += unalign(align(pl, pl)).first.firstPart().size();
#endif
#if CASE_ON(18)  // Zip
  {
    platform::Compose<platform::MaybeF, platform::EitherF<Int>, Int> ce{std::optional<E>(e)};
    // The outer optional supports zip, but the inner Either does not, and the composition needs
    // both.
    n += zip(ce, ce).value.has_value();
  }
#endif
#if CASE_ON(19)  // Unalign
  n += unalign(align(tree, tree)).first.rootLabel();
#endif
#if CASE_ON(20)  // Zip
  {
    // A standard vector has no zip table, even though it is a sequence; the same holds for align
    // in the next case.
    std::vector<Int> v{1};
    n += static_cast<Int>(zip(v, v).size());
  }
#endif
#if CASE_ON(21)  // Zipwide
  {
    std::vector<Int> v{1};
    n += static_cast<Int>(align(v, v).size());
  }
#endif
  (void)e;
  (void)sq;
  (void)mp;
  (void)im;
  (void)tree;
  (void)mm;
  (void)pl;
  (void)cm;
  (void)ne;
  (void)xs;
  (void)m;
  return static_cast<int>(n);
}

// Lazy, possibly infinite lists: each cell and each element is deferred.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/deferred_args.hpp"
#include "platform/error.hpp"
#include "platform/lazy.hpp"
#include "platform/teardown.hpp"

namespace platform {

template <class T>
class List;

// One cell of a non-empty list.
template <class T>
struct ListNode;

// A lazy list: a shared, deferred first cell whose tail is a List again. Copies share the cells
// (constant time); cells are computed at most once, when first needed, and a long list is freed in
// a loop.
template <class T>
class List {
 public:
  using Node = ListNode<T>;
  using Cell = std::optional<Node>;  // nullopt: the empty list
  using value_type = T;

  // The empty list.
  List() : cell_(sharedNil()) {}
  // The given elements, all evaluated.
  List(std::initializer_list<T> xs) : List(fromIterators(xs.begin(), xs.end())) {}

  // head in front of tail, neither evaluated; nil() is the empty list.
  [[nodiscard]] static List nil() { return List(); }
  [[nodiscard]] static List cons(Lazy<T> head, List tail) {
    return List(Lazy<Cell>(Cell(Node{std::move(head), std::move(tail)})));
  }
  // A list whose first cell is computed by f() on first use. When f returns a Cell (nilCell() or
  // consCell(head, tail)), the cell is built in place, in the one allocation of the deferred
  // cell; when it returns a List, that list's first cell is moved over (copied when shared).
  template <class F>
  [[nodiscard]] static List lazy(F f) {
    if constexpr (std::is_convertible_v<std::invoke_result_t<F&>, Cell>)
      return List(Lazy<Cell>::defer(std::move(f)));
    else
      return List(Lazy<Cell>::defer([f = std::move(f)]() mutable -> Cell { return takeCell(f()); }));
  }
  // The first cell of a list, for the computations given to lazy: empty, or head before tail.
  [[nodiscard]] static Cell nilCell() { return Cell(); }
  [[nodiscard]] static Cell consCell(Lazy<T> head, List tail) {
    return Cell(std::in_place, std::move(head), std::move(tail));
  }
  // The elements of a range, copied at once.
  template <class It>
  [[nodiscard]] static List fromIterators(It first, It last) {
    std::vector<T> tmp(first, last);
    List r;
    for (auto it = tmp.rbegin(); it != tmp.rend(); ++it) r = cons(Lazy<T>(T(std::move(*it))), std::move(r));
    return r;
  }
  template <class C>
  [[nodiscard]] static List fromContainer(const C& c) {
    return fromIterators(std::begin(c), std::end(c));
  }

  // Forces the first cell.
  const Cell& cell() const { return cell_.force(); }
  // Whether the list is empty (forces the first cell); whether the first cell is computed already.
  bool null() const { return !cell().has_value(); }
  bool isCellEvaluated() const { return cell_.isEvaluated(); }

  // The first element (evaluated), the first element as stored, and the rest; each raises the fatal
  // error "head: empty structure" (or "tail: ...") on the empty list.
  const T& head() const {
    const Cell& c = cell();
    if (!c) error("head: empty structure");
    return c->head.force();
  }
  const Lazy<T>& lazyHead() const {
    const Cell& c = cell();
    if (!c) error("head: empty structure");
    return c->head;
  }
  const List& tail() const {
    const Cell& c = cell();
    if (!c) error("tail: empty structure");
    return c->tail;
  }

  // Walks the list from this cell, computing cells and evaluating elements as it goes; holds the
  // current cell, so cells already passed can be freed. A forward iterator: copies walk
  // independently (cells are computed once and shared), and two iterators over one list are
  // equal at the same position.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    iterator() = default;
    explicit iterator(const List& l) : cur_(l) { settle(); }
    const T& operator*() const { return cur_->cell()->head.force(); }
    const T* operator->() const { return &**this; }
    iterator& operator++() {
      List next = cur_->cell()->tail;
      cur_ = std::move(next);
      settle();
      ++pos_;
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const { return !cur_ || !o.cur_ ? !cur_ && !o.cur_ : pos_ == o.pos_; }

   private:
    void settle() {
      if (cur_ && cur_->null()) cur_.reset();
    }
    std::optional<List> cur_;
    std::int64_t pos_ = 0;
  };

  [[nodiscard]] iterator begin() const { return iterator(*this); }
  [[nodiscard]] iterator end() const { return iterator(); }

  // The number of elements: walks the list (linear; never returns on an infinite list).
  [[nodiscard]] std::int64_t size() const {
    std::int64_t n = 0;
    for (const List* p = this; !p->null(); p = &p->tail()) ++n;
    return n;
  }
  // Evaluates the first cell only.
  [[nodiscard]] bool empty() const { return null(); }

  // Moves this handle one cell along (the list must not be empty); the cell it leaves is freed
  // if no one else holds it, its tail moved out rather than shared.
  void step() {
    const Cell& c = cell();
    if (!c) error("tail: empty structure");
    if (Cell* mine = cell_.unique() ? lazyMutableValue(cell_) : nullptr) {
      List next = std::move((*mine)->tail);
      *this = std::move(next);
      return;
    }
    List next = c->tail;
    *this = std::move(next);
  }

  // Every element, evaluated, in a vector (never returns on an infinite list).
  [[nodiscard]] std::vector<T> toVector() const {
    std::vector<T> v;
    for (const T& x : *this) v.push_back(x);
    return v;
  }

 private:
  explicit List(Lazy<Cell> c) : cell_(std::move(c)) {}
  static const Lazy<Cell>& sharedNil() {
    static const Lazy<Cell>* nil = new Lazy<Cell>(Cell());
    return *nil;
  }
  // r's first cell, moved out when r holds it alone (no counts touched), copied otherwise.
  static Cell takeCell(List&& r) {
    const Cell& c = r.cell();
    if (Cell* mine = r.cell_.unique() ? lazyMutableValue(r.cell_) : nullptr) return std::move(*mine);
    return c;
  }

  template <class U>
  friend struct ListNode;
  Lazy<Cell> cell_;
};

template <class T>
struct ListNode {
  using Cell = typename List<T>::Cell;
  Lazy<T> head;
  List<T> tail;

  ListNode(Lazy<T> h, List<T> t) : head(std::move(h)), tail(std::move(t)) {}
  ListNode(const ListNode&) = default;
  ListNode(ListNode&&) noexcept = default;
  ListNode& operator=(const ListNode&) = default;
  ListNode& operator=(ListNode&&) noexcept = default;
};

namespace detail {
// Moves xs one cell along, dropping its hold on the cell it leaves (freed if no one else holds
// it). xs must not be empty.
template <class T>
void stepList(List<T>& xs) {
  xs.step();
}
}  // namespace detail

// ---- construction ---------------------------------------------------------------------------

// x in front of xs (a plain value or a Lazy that stays deferred).
template <class T>
[[nodiscard]] List<T> cons(std::type_identity_t<Lazy<T>> x, List<T> xs) {
  return List<T>::cons(std::move(x), std::move(xs));
}

// Conversions from and to a std::vector; toVector evaluates every element.
template <class T>
[[nodiscard]] List<T> fromVector(const std::vector<T>& v) {
  return List<T>::fromContainer(v);
}

template <class T>
[[nodiscard]] std::vector<T> toVector(const List<T>& xs) {
  return xs.toVector();
}
// On a temporary list: each cell is freed once its element is copied.
template <class T>
[[nodiscard]] std::vector<T> toVector(List<T>&& xs) {
  std::vector<T> v;
  for (List<T> p = std::move(xs); !p.null(); detail::stepList(p)) v.push_back(p.head());
  return v;
}

namespace detail {
// One element of iterate: its deferred value and the element before it. The value's
// computation holds the element before until it has run, so `prev` can be followed exactly as
// long as this value is still pending.
template <class T>
struct IterateStep {
  IterateStep(Lazy<T> v, std::weak_ptr<IterateStep> p) : value(std::move(v)), prev(std::move(p)) {}
  Lazy<T> value;
  std::weak_ptr<IterateStep> prev;
};

// Frees steps in a loop: a step whose computation never ran holds the step before it, so a
// long unevaluated run would otherwise be freed one nested destructor per element.
template <class T>
struct IterateStepDeleter {
  void operator()(IterateStep<T>* s) const noexcept {
    using Owned = std::unique_ptr<IterateStep<T>>;
    Teardown<Owned>::run([s](Teardown<Owned>& t) { t.push(Owned(s)); });
  }
};

template <class T>
std::shared_ptr<IterateStep<T>> makeIterateStep(Lazy<T> v, std::weak_ptr<IterateStep<T>> p) {
  return std::shared_ptr<IterateStep<T>>(new IterateStep<T>(std::move(v), std::move(p)), IterateStepDeleter<T>());
}

// The cells after step's element.
template <class T, class F>
[[nodiscard]] List<T> iterateAfter(std::shared_ptr<F> f, std::shared_ptr<IterateStep<T>> step) {
  return List<T>::lazy([f, step]() -> typename List<T>::Cell {
    Lazy<T> value = Lazy<T>::defer([f, p = step]() -> T {
      // Pending elements before this one are computed oldest first, so asking for a far
      // element first does not nest one computation inside the next.
      std::vector<std::shared_ptr<IterateStep<T>>> pending;
      for (auto s = p; s && !s->value.isEvaluated(); s = s->prev.lock()) pending.push_back(s);
      for (auto it = pending.rbegin(); it != pending.rend(); ++it) (*it)->value.force();
      return (*f)(p->value.force());
    });
    auto next = makeIterateStep<T>(value, step);
    return List<T>::consCell(std::move(value), iterateAfter<T>(f, std::move(next)));
  });
}

template <class T, class F>
[[nodiscard]] List<T> iterateFrom(std::shared_ptr<F> f, std::shared_ptr<IterateStep<T>> step) {
  Lazy<T> head = step->value;
  return List<T>::cons(std::move(head), iterateAfter<T>(std::move(f), std::move(step)));
}
}  // namespace detail

namespace detail {
template <class T>
[[nodiscard]] List<T> repeatLazy(Lazy<T> x) {
  return List<T>::lazy([x]() -> typename List<T>::Cell { return List<T>::consCell(x, repeatLazy(x)); });
}
template <class T>
[[nodiscard]] List<T> replicateLazy(std::int64_t n, Lazy<T> x) {
  return List<T>::lazy([n, x]() -> typename List<T>::Cell {
    if (n <= 0) return List<T>::nilCell();
    return List<T>::consCell(x, replicateLazy(n - 1, x));
  });
}
}  // namespace detail

// x, f x, f (f x), ...
template <class T, class F>
[[nodiscard]] List<T> iterate(F f, Lazy<T> x) {
  auto first = detail::makeIterateStep<T>(std::move(x), {});
  return detail::iterateFrom<T>(std::make_shared<F>(std::move(f)), std::move(first));
}

// The value repeated without end. Each cell is made when reached; no cell refers back to an
// earlier one, so dropping the list frees everything.
template <class T>
[[nodiscard]] List<T> repeat(Lazy<T> x) {
  return List<T>::cons(x, detail::repeatLazy(x));
}

// n copies of x (none for n <= 0), made as they are reached.
template <class T>
[[nodiscard]] List<T> replicate(std::int64_t n, Lazy<T> x) {
  if (n <= 0) return List<T>();
  return List<T>::cons(x, detail::replicateLazy(n - 1, x));
}

namespace detail {
// [from .. to], every cell deferred. (A template, as enumFromTo, so that its body is compiled
// only where it is used.)
template <class = void>
[[nodiscard]] List<std::int64_t> enumFromToLazy(std::int64_t from, std::int64_t to) {
  using L = List<std::int64_t>;
  return L::lazy([from, to]() -> L::Cell {
    if (from > to) return L::nilCell();
    return L::consCell(from, enumFromToLazy(from + 1, to));
  });
}
}  // namespace detail

// [from .. to]
template <class = void>
[[nodiscard]] List<std::int64_t> enumFromTo(std::int64_t from, std::int64_t to) {
  if (from > to) return List<std::int64_t>();
  return List<std::int64_t>::cons(from, detail::enumFromToLazy(from + 1, to));
}

// ---- queries --------------------------------------------------------------------------------

// Whether xs is empty (forces the first cell).
template <class T>
[[nodiscard]] bool null(const List<T>& xs) {
  return xs.null();
}

// The number of elements: walks the spine without evaluating elements (never returns on an infinite
// list).
template <class T>
[[nodiscard]] std::int64_t length(const List<T>& xs) {
  std::int64_t n = 0;
  for (const List<T>* p = &xs; !p->null(); p = &p->tail()) ++n;
  return n;
}
// On a temporary list: cells behind the walk are freed, so it runs in constant memory.
template <class T>
[[nodiscard]] std::int64_t length(List<T>&& xs) {
  std::int64_t n = 0;
  for (List<T> p = std::move(xs); !p.null(); detail::stepList(p)) ++n;
  return n;
}

namespace detail {
[[noreturn]] inline void indexOutOfRange(std::int64_t i, std::int64_t length) { indexError("index", i, length); }
}  // namespace detail

// xs !! i; raises the fatal error of a position outside the list (indexError) when i is
// negative (the length left out: the list may not end) or not below the length.
template <class T>
[[nodiscard]] const T& index(const List<T>& xs, std::int64_t i) {
  if (i < 0) detail::indexOutOfRange(i, -1);
  const List<T>* p = &xs;
  for (std::int64_t k = 0; k < i; ++k) {
    if (p->null()) detail::indexOutOfRange(i, k);
    p = &p->tail();
  }
  if (p->null()) detail::indexOutOfRange(i, i);
  return p->head();
}
// On a temporary list: the element by value, cells behind the walk freed.
template <class T>
[[nodiscard]] T index(List<T>&& xs, std::int64_t i) {
  if (i < 0) detail::indexOutOfRange(i, -1);
  List<T> p = std::move(xs);
  for (std::int64_t k = 0; k < i; ++k) {
    if (p.null()) detail::indexOutOfRange(i, k);
    detail::stepList(p);
  }
  if (p.null()) detail::indexOutOfRange(i, i);
  return p.head();
}

// ---- transformations (all lazy) ---------------------------------------------------------------

// The first n elements (all of them when there are fewer; none for n <= 0).
template <class T>
[[nodiscard]] List<T> take(std::int64_t n, List<T> xs) {
  if (n <= 0) return List<T>();
  return List<T>::lazy([n, xs = std::move(xs)]() -> typename List<T>::Cell {
    if (xs.null()) return List<T>::nilCell();
    return List<T>::consCell(xs.lazyHead(), take(n - 1, xs.tail()));
  });
}

// All but the first n elements; the walk runs when the result's first cell is needed.
template <class T>
[[nodiscard]] List<T> drop(std::int64_t n, List<T> xs) {
  if (n <= 0) return xs;
  // Runs once: the walk takes the list and frees the skipped cells no one else holds.
  return List<T>::lazy([n, xs = std::move(xs)]() mutable -> List<T> {
    List<T> p = std::move(xs);
    for (std::int64_t k = n; k > 0 && !p.null(); --k) detail::stepList(p);
    return p;
  });
}

// Each element the deferred f(x); x is passed deferred where f takes a Lazy
// (platform/deferred_args.hpp).
template <class T, class F>
[[nodiscard]] auto map(F f, List<T> xs) -> List<CallResultOf<F, Elem<T>>> {
  using U = CallResultOf<F, Elem<T>>;
  return List<U>::lazy([f = std::move(f), xs = std::move(xs)]() -> typename List<U>::Cell {
    if (xs.null()) return List<U>::nilCell();
    Lazy<T> h = xs.lazyHead();
    return List<U>::consCell(Lazy<U>::defer([f, h]() mutable -> U { return f(elementArg<F, 0>(h)); }),
                             map(f, xs.tail()));
  });
}

// The elements for which p holds; p runs on each element as the result is walked.
template <class T, class P>
[[nodiscard]] List<T> filter(P p, List<T> xs) {
  // Runs once: the walk takes the list and frees the rejected cells no one else holds.
  return List<T>::lazy([p = std::move(p), xs = std::move(xs)]() mutable -> typename List<T>::Cell {
    List<T> q = std::move(xs);
    while (!q.null() && !p(q.head())) detail::stepList(q);
    if (q.null()) return List<T>::nilCell();
    return List<T>::consCell(q.lazyHead(), filter(p, q.tail()));
  });
}

// xs then ys; ys is not touched until xs is exhausted.
template <class T>
[[nodiscard]] List<T> append(List<T> xs, List<T> ys) {
  return List<T>::lazy([xs = std::move(xs), ys = std::move(ys)]() -> typename List<T>::Cell {
    if (xs.null()) return ys.cell();
    return List<T>::consCell(xs.lazyHead(), append(xs.tail(), ys));
  });
}

// The lists one after another.
template <class T>
[[nodiscard]] List<T> concat(List<List<T>> xss) {
  return List<T>::lazy([xss = std::move(xss)]() -> typename List<T>::Cell {
    const List<List<T>>* p = &xss;
    while (!p->null() && p->head().null()) p = &p->tail();
    if (p->null()) return List<T>::nilCell();
    const List<T>& first = p->head();
    return List<T>::consCell(first.lazyHead(), append(first.tail(), concat(p->tail())));
  });
}

// f(x, y) of elements at the same position (deferred), as long as the shorter list.
template <class A, class B, class F>
auto zipWith(F f, List<A> xs, List<B> ys) -> List<std::decay_t<std::invoke_result_t<F&, const A&, const B&>>> {
  using C = std::decay_t<std::invoke_result_t<F&, const A&, const B&>>;
  return List<C>::lazy([f = std::move(f), xs = std::move(xs), ys = std::move(ys)]() -> typename List<C>::Cell {
    if (xs.null() || ys.null()) return List<C>::nilCell();
    Lazy<A> a = xs.lazyHead();
    Lazy<B> b = ys.lazyHead();
    return List<C>::consCell(Lazy<C>::defer([f, a, b]() mutable -> C { return f(a.force(), b.force()); }),
                             zipWith(f, xs.tail(), ys.tail()));
  });
}

// Pairs of elements at the same position, as long as the shorter list.
template <class A, class B>
[[nodiscard]] List<std::pair<A, B>> zip(List<A> xs, List<B> ys) {
  return zipWith([](const A& a, const B& b) { return std::pair<A, B>(a, b); }, std::move(xs), std::move(ys));
}

// Strict; walks the whole list.
template <class T>
[[nodiscard]] List<T> reverse(const List<T>& xs) {
  List<T> r;
  for (const List<T>* p = &xs; !p->null(); p = &p->tail()) r = cons(p->lazyHead(), std::move(r));
  return r;
}
template <class T>
[[nodiscard]] List<T> reverse(List<T>&& xs) {
  List<T> r;
  for (List<T> p = std::move(xs); !p.null(); detail::stepList(p)) r = cons(p.lazyHead(), std::move(r));
  return r;
}

// ---- folds ----------------------------------------------------------------------------------

// foldr f z xs, where f receives the element and the deferred fold of the rest: f(x, rest)
// decides whether and when to force rest.
template <class T, class R, class F>
[[nodiscard]] R foldr(F f, Lazy<R> z, const List<T>& xs) {
  if (xs.null()) return z.force();
  List<T> rest = xs.tail();
  Lazy<R> r = Lazy<R>::defer([f, z, rest]() -> R { return foldr<T, R>(f, z, rest); });
  return f(xs.head(), r);
}

// Strict left fold, in a loop.
template <class T, class R, class F>
[[nodiscard]] R foldl_(F f, R z, const List<T>& xs) {
  for (const T& x : xs) z = f(std::move(z), x);
  return z;
}
// On a temporary list: cells behind the fold are freed, so it runs in constant memory.
template <class T, class R, class F>
[[nodiscard]] R foldl_(F f, R z, List<T>&& xs) {
  for (List<T> p = std::move(xs); !p.null(); detail::stepList(p)) z = f(std::move(z), p.head());
  return z;
}

// ---- comparison -----------------------------------------------------------------------------

// Element by element up to the first difference; walks both lists, so two equal infinite lists
// never finish.
template <class T>
bool operator==(const List<T>& a, const List<T>& b) {
  const List<T>* p = &a;
  const List<T>* q = &b;
  for (;;) {
    bool pn = p->null(), qn = q->null();
    if (pn || qn) return pn && qn;
    if (!(p->head() == q->head())) return false;
    p = &p->tail();
    q = &q->tail();
  }
}

// Lexicographic order: the first differing element decides, a proper prefix comes first.
template <class T>
auto operator<=>(const List<T>& a, const List<T>& b) -> std::compare_three_way_result_t<T> {
  const List<T>* p = &a;
  const List<T>* q = &b;
  for (;;) {
    bool pn = p->null(), qn = q->null();
    if (pn || qn)
      return !pn ? std::strong_ordering::greater : (qn ? std::strong_ordering::equal : std::strong_ordering::less);
    auto c = std::compare_three_way{}(p->head(), q->head());
    if (c != 0) return c;
    p = &p->tail();
    q = &q->tail();
  }
}

}  // namespace platform

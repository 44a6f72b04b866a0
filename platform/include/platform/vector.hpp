#pragma once

// Boxed vectors: an immutable slice (offset, length) of a shared array of deferred elements,
// and its mutable counterpart. Storing, slicing, copying and mapping never evaluate an element.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"

namespace platform {

template <class T>
class MVector;

template <class T>
class Vector {
 public:
  using value_type = T;
  using Array = std::vector<Lazy<T>>;

  Vector() = default;
  // The empty vector, or the given elements (evaluated) in a new array.
  Vector(std::initializer_list<T> xs) {
    auto a = std::make_shared<Array>();
    a->reserve(xs.size());
    for (const T& x : xs) a->emplace_back(x);
    *this = Vector(std::move(a), 0, static_cast<Int>(xs.size()));
  }

  // A vector over a whole array of slots.
  [[nodiscard]] static Vector fromSlots(Array slots) {
    Int n = static_cast<Int>(slots.size());
    return Vector(std::make_shared<Array>(std::move(slots)), 0, n);
  }
  // n slots (none for n <= 0), slot i the handle slot(i) returns, called in order of i. The array
  // and its holder are allocated first, so that the cells the slots make follow them in memory
  // and, dropped, go back to the allocator as one free block.
  template <class G>
  [[nodiscard]] static Vector build(Int n, G&& slot) {
    if (n <= 0) return Vector();
    auto a = std::make_shared<Array>();
    a->reserve(static_cast<std::size_t>(n));
    for (Int i = 0; i < n; ++i) a->push_back(slot(i));
    return Vector(std::move(a), 0, n);
  }
  // The elements copied into a new array.
  [[nodiscard]] static Vector fromStdVector(const std::vector<T>& xs) {
    return build(static_cast<Int>(xs.size()), [&xs](Int i) { return Lazy<T>(xs[static_cast<std::size_t>(i)]); });
  }
  // Walks the list's spine to its end; the elements stay deferred.
  [[nodiscard]] static Vector fromList(const List<T>& xs) {
    Array a;
    for (const List<T>* p = &xs; !p->null(); p = &p->tail()) a.push_back(p->lazyHead());
    return fromSlots(std::move(a));
  }
  // Slot i holds the deferred value f(i).
  template <class F>
  [[nodiscard]] static Vector generate(Int n, F f) {
    return build(n, [&f](Int i) { return Lazy<T>::defer([f, i]() mutable -> T { return f(i); }); });
  }
  // n slots sharing one deferred x (none for n <= 0).
  [[nodiscard]] static Vector replicate(Int n, Lazy<T> x) {
    return fromSlots(Array(static_cast<std::size_t>(n < 0 ? 0 : n), x));
  }

  // The length, constant time.
  [[nodiscard]] Int size() const { return len_; }
  [[nodiscard]] bool empty() const { return len_ == 0; }
  // The slice's place in its shared array.
  [[nodiscard]] Int offset() const { return off_; }
  [[nodiscard]] const std::shared_ptr<const Array>& array() const { return arr_; }

  // The element at i, evaluated. Fatal error outside 0..length-1.
  const T& operator[](Int i) const {
    check(i, "Vector::operator[]");
    return (*arr_)[static_cast<std::size_t>(off_ + i)].force();
  }

  // A random-access iterator over the elements; dereferencing evaluates.
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    iterator() = default;
    iterator(const Lazy<T>* p) : p_(p) {}
    const T& operator*() const { return p_->force(); }
    const T* operator->() const { return &p_->force(); }
    const T& operator[](difference_type n) const { return p_[n].force(); }
    iterator& operator++() {
      ++p_;
      return *this;
    }
    iterator operator++(int) { return iterator(p_++); }
    iterator& operator--() {
      --p_;
      return *this;
    }
    iterator operator--(int) { return iterator(p_--); }
    iterator& operator+=(difference_type n) {
      p_ += n;
      return *this;
    }
    iterator& operator-=(difference_type n) {
      p_ -= n;
      return *this;
    }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    difference_type operator-(const iterator& o) const { return p_ - o.p_; }
    bool operator==(const iterator& o) const { return p_ == o.p_; }
    auto operator<=>(const iterator& o) const { return p_ <=> o.p_; }

   private:
    const Lazy<T>* p_ = nullptr;
  };
  // Iteration evaluates each element as it is reached.
  [[nodiscard]] iterator begin() const { return iterator(arr_ ? arr_->data() + off_ : nullptr); }
  [[nodiscard]] iterator end() const { return iterator(arr_ ? arr_->data() + off_ + len_ : nullptr); }

  // Equal lengths and equal elements (Eq<T>), compared in order up to the first difference.
  friend bool operator==(const Vector& a, const Vector& b) {
    if (a.len_ != b.len_) return false;
    for (Int i = 0; i < a.len_; ++i)
      if (!Eq<T>::eq(a.at(i).force(), b.at(i).force())) return false;
    return true;
  }

  // The n elements from i, sharing the array. Fatal error when they do not lie in the vector.
  [[nodiscard]] friend Vector slice(Int i, Int n, const Vector& v) {
    if (i < 0 || n < 0 || i > v.len_ - n) sliceError("slice", i, n, v.len_);
    if (n == 0) return Vector();
    return Vector(v.arr_, v.off_ + i, n);
  }

  // Fatal error unless 0 <= i < length, naming the operation called.
  void check(Int i, const char* operation) const {
    if (i < 0 || i >= len_) indexError(operation, i, len_);
  }

 private:
  template <class U>
  friend class MVector;
  template <class U>
  friend class Vector;
  Vector(std::shared_ptr<const Array> a, Int off, Int n) : arr_(std::move(a)), off_(off), len_(n) {}
  const Lazy<T>& at(Int i) const { return (*arr_)[static_cast<std::size_t>(off_ + i)]; }

  static List<T> listFrom(const Vector& v, Int i) {
    return List<T>::lazy([v, i]() -> List<T> {
      if (i >= v.len_) return List<T>();
      return List<T>::cons(v.at(i), listFrom(v, i + 1));
    });
  }
  friend List<T> vectorList(const Vector& v) { return listFrom(v, 0); }

  std::shared_ptr<const Array> arr_;
  Int off_ = 0;
  Int len_ = 0;
};

// ---- operations ---------------------------------------------------------------------------------
// Free functions; indexing keeps the vector first (as v ! i), the others take it last.

// The slot at i, not evaluated. Fatal error outside 0..length-1.
template <class T>
[[nodiscard]] const Lazy<T>& indexM(const Vector<T>& v, Int i) {
  v.check(i, "indexM");
  return (*v.array())[static_cast<std::size_t>(v.offset() + i)];
}
// The slot at i without a bounds check.
template <class T>
[[nodiscard]] const Lazy<T>& unsafeIndexM(const Vector<T>& v, Int i) {
  return (*v.array())[static_cast<std::size_t>(v.offset() + i)];
}
// The element at i, evaluated. Fatal error outside 0..length-1.
template <class T>
[[nodiscard]] const T& index(const Vector<T>& v, Int i) {
  v.check(i, "index");
  return unsafeIndexM(v, i).force();
}

// Slot i holds the deferred value f(i, x_i); x_i is passed deferred when f takes a Lazy<T>
// (platform/deferred_args.hpp).
template <class F, class T>
[[nodiscard]] auto imap(F f, const Vector<T>& v) -> Vector<CallResultOf<F, Int, Elem<T>>> {
  using U = CallResultOf<F, Int, Elem<T>>;
  return Vector<U>::build(v.size(), [&f, &v](Int i) {
    const Lazy<T>& x = unsafeIndexM(v, i);
    return Lazy<U>::defer([f, i, x]() mutable -> U { return f(i, elementArg<F, 1>(x)); });
  });
}

// The elements, evaluated, in a std::vector.
template <class T>
[[nodiscard]] std::vector<T> toStdVector(const Vector<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// A fresh mutable copy of the slots.
template <class T>
[[nodiscard]] MVector<T> thaw(const Vector<T>& v);

// A mutable slice of a shared array of deferred slots. Slices share the array, so a write
// through one is seen through every other slice of it.
template <class T>
class MVector {
 public:
  using Array = typename Vector<T>::Array;

  MVector() = default;

  // n slots; reading one that was never written is a fatal error.
  [[nodiscard]] static MVector new_(Int n) {
    if (n < 0) error("Data.Vector.Mutable.new: negative length " + std::to_string(n));
    return MVector(std::make_shared<Array>(static_cast<std::size_t>(n), unwritten()), 0, n);
  }
  // n slots holding x; a negative n is a fatal error.
  [[nodiscard]] static MVector replicate(Int n, Lazy<T> x) {
    if (n < 0) error("Data.Vector.Mutable.replicate: negative length " + std::to_string(n));
    return MVector(std::make_shared<Array>(static_cast<std::size_t>(n), std::move(x)), 0, n);
  }

  // The number of slots.
  [[nodiscard]] Int length() const { return len_; }

  // The n slots from i, sharing the array (writes show through both); a fatal error when they do
  // not lie in this vector.
  [[nodiscard]] MVector slice(Int i, Int n) const {
    if (i < 0 || n < 0 || i > len_ - n) sliceError("MVector::slice", i, n, len_);
    return MVector(arr_, off_ + i, n);
  }
  // Slot i as stored (not evaluated); a fatal error outside 0..length-1.
  [[nodiscard]] const Lazy<T>& read(Int i) const {
    check(i, "MVector::read");
    return (*arr_)[static_cast<std::size_t>(off_ + i)];
  }
  // Stores the slot without evaluating it.
  void write(Int i, Lazy<T> x) const {
    check(i, "MVector::write");
    (*arr_)[static_cast<std::size_t>(off_ + i)] = std::move(x);
  }
  // A new vector with by more slots after a copy of these; the new slots are unwritten.
  [[nodiscard]] MVector grow(Int by) const {
    if (by < 0) error("Data.Vector.Mutable.grow: negative increment " + std::to_string(by));
    auto a = std::make_shared<Array>();
    a->reserve(static_cast<std::size_t>(len_ + by));
    if (len_ > 0) a->insert(a->end(), arr_->begin() + off_, arr_->begin() + off_ + len_);
    a->resize(static_cast<std::size_t>(len_ + by), unwritten());
    return MVector(std::move(a), 0, len_ + by);
  }

  // An immutable copy of the current slots.
  [[nodiscard]] Vector<T> freeze() const {
    if (len_ == 0) return Vector<T>();
    return Vector<T>::fromSlots(Array(arr_->begin() + off_, arr_->begin() + off_ + len_));
  }
  // An immutable view sharing the array: the caller writes no more through any slice of it.
  [[nodiscard]] Vector<T> unsafeFreeze() const {
    if (len_ == 0) return Vector<T>();
    return Vector<T>(arr_, off_, len_);
  }

 private:
  MVector(std::shared_ptr<Array> a, Int off, Int n) : arr_(std::move(a)), off_(off), len_(n) {}
  static Lazy<T> unwritten() {
    return Lazy<T>::defer([]() -> T { error("Data.Vector.Mutable: uninitialised element"); });
  }
  void check(Int i, const char* op) const {
    if (i < 0 || i >= len_) indexError(op, i, len_);
  }

  std::shared_ptr<Array> arr_;
  Int off_ = 0;
  Int len_ = 0;
};

template <class T>
MVector<T> thaw(const Vector<T>& v) {
  MVector<T> m = MVector<T>::new_(v.size());
  for (Int i = 0; i < v.size(); ++i) m.write(i, unsafeIndexM(v, i));
  return m;
}

// "[a,b,c]", like a list.
template <class T>
struct Show<Vector<T>> {
  static void showsPrec(int, const Vector<T>& v, std::string& out) { platform::showList(v.begin(), v.end(), out); }
};

template <class T>
struct NFData<Vector<T>> {
  static void rnf(const Vector<T>& v) {
    for (const T& x : v) NFData<T>::rnf(x);
  }
};

// ---- interface tables ---------------------------------------------------------------------------

struct VectorF {
  template <class A>
  using apply = Vector<A>;
};
template <class A>
struct Unapply<Vector<A>> {
  using tag = VectorF;
  using arg = A;
};

template <>
struct Functor<VectorF> : FunctorDefaults<VectorF> {
  template <class Fn, class A>
  static Vector<ResultOf<Fn, A>> fmap(Fn f, const Vector<A>& v) {
    using U = ResultOf<Fn, A>;
    // Each slot one deferred cell holding f and its argument; an evaluated scalar argument is
    // held as a plain value, so the input's cell is not shared (no count to touch now or when
    // dropped) and the cell is the head and one word when f is stateless.
    return Vector<U>::build(v.size(), [&f, &v](Int i) {
      const Lazy<A>& x = unsafeIndexM(v, i);
      if constexpr (lazyStoresInline<A>)
        if (x.isEvaluated()) return Lazy<U>::defer(ApplyTo<Fn, A>{f, x.force()});
      return Lazy<U>::defer(Apply<Fn, A>{f, x});
    });
  }

 private:
  // f applied to one element (a stateless f takes no room).
  template <class Fn, class A>
  struct Apply {
    [[no_unique_address]] Fn f;
    Lazy<A> x;
    ResultOf<Fn, A> operator()() { return f(x.force()); }
  };
  // f applied to an evaluated scalar.
  template <class Fn, class A>
  struct ApplyTo {
    [[no_unique_address]] Fn f;
    A x;
    ResultOf<Fn, A> operator()() { return f(x); }
  };
};

// Elements by index. foldr gives f each element and the deferred fold of the rest; the strict
// folds walk the array in loops.
template <>
struct Foldable<VectorF> : FoldableDefaults<VectorF> {
  template <class A>
  static List<A> toList(const Vector<A>& v) {
    return vectorList(v);
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Vector<A>& v) {
    return platform::foldr<A, B>(std::move(f), std::move(z), vectorList(v));
  }
  template <class Fn, class B, class A>
  static B foldl_(Fn f, B z, const Vector<A>& v) {
    for (Int i = 0; i < v.size(); ++i) z = f(std::move(z), unsafeIndexM(v, i).force());
    return z;
  }
  template <class Fn, class B, class A>
  static B foldl(Fn f, B z, const Vector<A>& v) {
    return foldl_(std::move(f), std::move(z), v);
  }
  template <class Fn, class B, class A>
  static B foldr_(Fn f, B z, const Vector<A>& v) {
    for (Int i = v.size(); i-- > 0;) z = f(unsafeIndexM(v, i).force(), std::move(z));
    return z;
  }
  template <class A>
  static Int length(const Vector<A>& v) {
    return v.size();
  }
  template <class A>
  static bool null(const Vector<A>& v) {
    return v.empty();
  }
};

// f is applied from the first element to the last and the effects combine in that order, in a
// loop.
template <>
struct Traversable<VectorF> : TraversableDefaults<VectorF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Vector<A>& v) {
    using G = TagOf<ResultOf<Fn, A>>;
    using B = ArgOf<ResultOf<Fn, A>>;
    auto gathered = detail::traversable::effectsInOrder<A>(f, [&v](auto visit) {
      for (Int i = 0; i < v.size(); ++i) visit(index(v, i));
    });
    return Functor<G>::fmap([](const std::vector<B>& bs) { return Vector<B>::fromStdVector(bs); }, gathered);
  }
};

}  // namespace platform

// Unboxed vectors: immutable, strict arrays of plain numbers (Int, Double) with shared storage.
// Slices share the storage of the vector they come from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/show.hpp"
#include "platform/types.hpp"

namespace platform {

// The fatal errors of the checked operations (indexError, sliceError).
[[noreturn]] void unboxedIndexError(const char* operation, Int index, Int length);
[[noreturn]] void unboxedSliceError(const char* operation, Int start, Int count, Int length);
// realloc that throws std::bad_alloc on failure.
void* unboxedRealloc(void* p, std::size_t bytes);

namespace unboxed {

namespace detail {
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
}  // namespace detail

template <class T>
class Builder;

// An immutable vector of plain values in one contiguous block; copies and slices share the block.
template <class T>
class Vector {
  static_assert(std::is_trivially_copyable_v<T>, "unboxed vectors hold plain values");

 public:
  using value_type = T;
  using const_iterator = const T*;
  using iterator = const T*;

  Vector() = default;
  // The empty vector, or a copy of the given values.
  Vector(std::initializer_list<T> xs) : Vector(fromRange(xs.begin(), xs.size())) {}

  // A copy of n values starting at p.
  static Vector fromRange(const T* p, std::size_t n) {
    Builder<T> b(n);
    b.append(p, n);
    return std::move(b).freeze();
  }
  // A copy of the standard vector's values.
  static Vector fromStdVector(const std::vector<T>& v) { return fromRange(v.data(), v.size()); }
  // The vector of f(0), ..., f(n-1).
  template <class F>
  static Vector generate(Int n, F f) {
    Builder<T> b(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (Int i = 0; i < n; ++i) b.push(f(i));
    return std::move(b).freeze();
  }

  // The number of values (length and size are the same) and the values themselves, valid while this
  // vector or a copy of it lives.
  Int length() const noexcept { return size_; }
  Int size() const noexcept { return size_; }
  bool null() const noexcept { return size_ == 0; }
  const T* data() const noexcept { return data_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

  // Unchecked read.
  const T& operator[](Int i) const noexcept { return data_[i]; }
  // Checked read: a fatal error naming the operation (given by a caller that reads on behalf of
  // its own operation), the index and the length when i is out of range.
  const T& index(Int i, const char* operation = "unboxed::Vector::index") const {
    if (i < 0 || i >= size_) unboxedIndexError(operation, i, size_);
    return data_[i];
  }
  // The n values from start, sharing storage; a fatal error naming the slice and the length
  // when it does not fit.
  Vector slice(Int start, Int n, const char* operation = "unboxed::Vector::slice") const {
    if (start < 0 || n < 0 || start > size_ || n > size_ - start) unboxedSliceError(operation, start, n, size_);
    return Vector(storage_, data_ + start, n);
  }

  // True when both share the same storage block (slices of one vector do).
  bool sharesStorageWith(const Vector& o) const noexcept { return storage_ && storage_ == o.storage_; }

  // A copy of the values.
  std::vector<T> toStdVector() const { return std::vector<T>(begin(), end()); }

  // Element by element with the element type's ==: a NaN equals nothing.
  friend bool operator==(const Vector& a, const Vector& b) {
    if (a.size_ != b.size_) return false;
    for (Int i = 0; i < a.size_; ++i)
      if (!(a.data_[i] == b.data_[i])) return false;
    return true;
  }

 private:
  friend class Builder<T>;
  Vector(std::shared_ptr<const void> s, const T* d, Int n) : storage_(std::move(s)), data_(d), size_(n) {}

  std::shared_ptr<const void> storage_;
  const T* data_ = nullptr;
  Int size_ = 0;
};

// Builds a vector by appending; storage grows geometrically and is handed over without a copy.
template <class T>
class Builder {
 public:
  Builder() = default;
  explicit Builder(std::size_t capacity) { reserve(capacity); }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  Builder(Builder&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  ~Builder() { std::free(p_); }

  // Values appended so far and room reserved.
  std::size_t size() const noexcept { return n_; }
  std::size_t capacity() const noexcept { return cap_; }

  // Room for cap values in all; std::bad_alloc when that many cannot be allocated.
  void reserve(std::size_t cap) {
    if (cap <= cap_) return;
    if (cap > std::size_t(PTRDIFF_MAX) / sizeof(T)) throw std::bad_alloc();
    p_ = static_cast<T*>(unboxedRealloc(p_, cap * sizeof(T)));
    cap_ = cap;
  }
  // Room for k more values; returns where they go. The caller writes them, then commit(k).
  T* grow(std::size_t k) {
    if (cap_ - n_ < k) {
      const std::size_t grown = cap_ + cap_ / 2 + 16;
      reserve(n_ + k < grown ? grown : n_ + k);
    }
    return p_ + n_;
  }
  void commit(std::size_t k) noexcept { n_ += k; }
  // Appends one value, or k values copied from q.
  void push(T x) {
    *grow(1) = x;
    ++n_;
  }
  void append(const T* q, std::size_t k) {
    if (k == 0) return;
    std::memcpy(grow(k), q, k * sizeof(T));
    n_ += k;
  }

  // The values as a vector, taking over the storage; the builder is left empty.
  Vector<T> freeze() && {
    if (n_ == 0) {
      std::free(p_);
      p_ = nullptr;
      cap_ = 0;
      return Vector<T>();
    }
    if (cap_ != n_) p_ = static_cast<T*>(unboxedRealloc(p_, n_ * sizeof(T)));
    T* p = p_;
    Int n = static_cast<Int>(n_);
    p_ = nullptr;
    n_ = cap_ = 0;
    // On failure the shared_ptr frees the block itself.
    std::shared_ptr<const void> s(static_cast<void*>(p), detail::FreeDeleter{});
    Vector<T> v(std::move(s), p, n);
    return v;
  }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;
};

// A new vector of f applied to each element.
template <class U, class T, class F>
Vector<U> map(F f, const Vector<T>& v) {
  Builder<U> b(static_cast<std::size_t>(v.size()));
  U* out = b.grow(static_cast<std::size_t>(v.size()));
  for (Int i = 0; i < v.size(); ++i) out[i] = f(v[i]);
  b.commit(static_cast<std::size_t>(v.size()));
  return std::move(b).freeze();
}

// One vector holding the elements of all of them, in order.
template <class T>
Vector<T> concat(const std::vector<Vector<T>>& vs) {
  std::size_t n = 0;
  for (const auto& v : vs) n += static_cast<std::size_t>(v.size());
  Builder<T> b(n);
  for (const auto& v : vs) b.append(v.data(), static_cast<std::size_t>(v.size()));
  return std::move(b).freeze();
}

}  // namespace unboxed

template <class T>
using UVector = unboxed::Vector<T>;

// Text form: the elements as a list, "[1,2,3]".
template <class T>
struct Show<unboxed::Vector<T>> {
  static void showsPrec(int, const unboxed::Vector<T>& v, std::string& out) {
    out += '[';
    for (Int i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Show<T>::showsPrec(0, v[i], out);
    }
    out += ']';
  }
};

}  // namespace platform

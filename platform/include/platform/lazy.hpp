// Deferred values: computed at most once, on first use, shared by every copy.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/once.hpp"
#include "platform/stack_segments.hpp"

namespace platform {
namespace detail {

// The reference count and the once-only state of one deferred computation. Counted in place
// (one allocation per value); freed through the per-thread work list, so dropping the last
// handle of a long chain of computations that hold one another does not recurse.
class LazyBase : public DeferredFree {
 public:
  void addRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void dropRef() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) freeDeferred(this);
  }
  long useCount() const noexcept { return refs_.load(std::memory_order_acquire); }

 private:
  std::atomic<long> refs_{1};
};

// Holds the value or the exception of one deferred computation.
template <class T>
class LazyCell : public LazyBase, public Once {
 public:
  LazyCell() = default;
  template <class... A>
  explicit LazyCell(std::in_place_t, A&&... a) : Once(ReadyTag{}) {
    ::new (static_cast<void*>(&storage_)) T(std::forward<A>(a)...);
  }
  LazyCell(const LazyCell&) = delete;
  LazyCell& operator=(const LazyCell&) = delete;
  ~LazyCell() override {
    if (ready()) value().~T();
  }

  const T& get() {
    if (ready()) [[likely]]
      return value();
    settle(this);
    return value();
  }
  // Only meaningful once ready.
  T& value() { return *std::launder(reinterpret_cast<T*>(&storage_)); }

 protected:
  virtual T compute() = 0;
  virtual void release() noexcept = 0;

 private:
  friend class Once;
  void publish() { ::new (static_cast<void*>(&storage_)) T(compute()); }

  alignas(T) unsigned char storage_[sizeof(T)];
};

template <class T>
class ReadyCell final : public LazyCell<T> {
 public:
  template <class... A>
  explicit ReadyCell(A&&... a) : LazyCell<T>(std::in_place, std::forward<A>(a)...) {}

 protected:
  T compute() override { __builtin_unreachable(); }
  void release() noexcept override {}
};

template <class T, class F>
class ThunkCell final : public LazyCell<T> {
 public:
  explicit ThunkCell(F f) : f_(std::move(f)) {}

 protected:
  T compute() override { return (*f_)(); }
  // The computation's captures are dropped as soon as it has run.
  void release() noexcept override { f_.reset(); }

 private:
  std::optional<F> f_;
};

}  // namespace detail

// Small trivially copyable values that are ready from the start live inside the handle itself.
// (Decided without completing T, so that a Lazy of a type still being defined can be a member.)
template <class T>
inline constexpr bool lazyStoresInline = std::is_scalar_v<T> && !std::is_same_v<T, long double> &&
                                         !std::is_member_function_pointer_v<T>;

// A copyable handle to a value that is either ready or computed on first use. All copies share
// one computation, which runs at most once; a thread that needs it while another computes it
// waits. An exception thrown by the computation is kept and thrown again on every later use.
template <class T>
class Lazy {
  struct InlineSlot {
    InlineSlot() = default;
    explicit InlineSlot(const T& x) : v(x) {}
    T v{};  // zeroed while a deferred handle carries no value, so copying it reads nothing undefined
  };
  struct NoSlot {
    NoSlot() = default;
    explicit NoSlot(const T&) {}
  };
  using Slot = std::conditional_t<lazyStoresInline<T>, InlineSlot, NoSlot>;

  static detail::LazyBase* readyCell(const T& v) {
    if constexpr (lazyStoresInline<T>) return nullptr;
    else return new detail::ReadyCell<T>(v);
  }
  static detail::LazyBase* readyCell(T&& v) {
    if constexpr (lazyStoresInline<T>) return nullptr;
    else return new detail::ReadyCell<T>(std::move(v));
  }

 public:
  using value_type = T;

  // A ready value.
  Lazy(const T& v) : cell_(readyCell(v)), slot_(v) {}
  Lazy(T&& v) : cell_(readyCell(std::move(v))), slot_(v) {}
  template <class... A>
  explicit Lazy(std::in_place_t, A&&... a) : Lazy(T(std::forward<A>(a)...)) {}

  Lazy(const Lazy& o) noexcept : cell_(o.cell_), slot_(o.slot_) {
    if (cell_) cell_->addRef();
  }
  Lazy(Lazy&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)), slot_(o.slot_) {}
  Lazy& operator=(const Lazy& o) noexcept {
    Lazy copy(o);
    swap(copy);
    return *this;
  }
  Lazy& operator=(Lazy&& o) noexcept {
    Lazy taken(std::move(o));
    swap(taken);
    return *this;
  }
  // Dropping the last handle of a long chain of pending computations frees it in a loop.
  ~Lazy() {
    if (cell_) cell_->dropRef();
  }

  // A value computed by f() on first use.
  template <class F>
  static Lazy defer(F&& f) {
    using Fn = std::decay_t<F>;
    return Lazy(Adopt{}, new detail::ThunkCell<T, Fn>(std::forward<F>(f)));
  }

  // The value, computed now if it is pending. Chains of computations that each force the
  // next nest as deep as memory allows, on any thread.
  const T& force() const {
    if constexpr (lazyStoresInline<T>)
      if (!cell_) return slot_.v;
    return cell()->get();
  }
  const T& operator*() const { return force(); }
  const T* operator->() const { return &force(); }

  bool isEvaluated() const {
    if constexpr (lazyStoresInline<T>)
      if (!cell_) return true;
    return cell()->ready();
  }
  // True when this handle is the only one that refers to a shared computation.
  bool unique() const { return cell_ && cell_->useCount() == 1; }

 private:
  struct Adopt {};
  Lazy(Adopt, detail::LazyBase* c) : cell_(c) {}
  detail::LazyCell<T>* cell() const { return static_cast<detail::LazyCell<T>*>(cell_); }
  void swap(Lazy& o) noexcept {
    std::swap(cell_, o.cell_);
    std::swap(slot_, o.slot_);
  }
  template <class U>
  friend class Lazy;
  template <class U>
  friend U* lazyMutableValue(Lazy<U>&);

  // The shared computation; null for a ready value held inline. Kept as the untyped base so
  // that a Lazy of a type still being defined can be copied and dropped.
  detail::LazyBase* cell_;
  [[no_unique_address]] Slot slot_;
};

// Access for destructors that take apart a chain of uniquely owned, evaluated cells.
template <class T>
T* lazyMutableValue(Lazy<T>& l) {
  return l.cell_ && l.cell()->ready() ? &l.cell()->value() : nullptr;
}

// defer(f): a Lazy of f's result type, computed on first use.
template <class F>
auto defer(F&& f) -> Lazy<std::decay_t<std::invoke_result_t<F&>>> {
  return Lazy<std::decay_t<std::invoke_result_t<F&>>>::defer(std::forward<F>(f));
}

template <class T>
Lazy<std::decay_t<T>> ready(T&& v) {
  return Lazy<std::decay_t<T>>(std::forward<T>(v));
}

}  // namespace platform

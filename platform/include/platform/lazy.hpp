// Deferred values: computed at most once, on first use, shared by every copy.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
// std::thread::id and std::this_thread::get_id, without the clocks and stop tokens that
// <thread> brings along (a tenth of a second of every user's compile) where the library allows.
#if __has_include(<bits/std_thread.h>)
#include <bits/std_thread.h>
#else
#include <thread>
#endif
#include <type_traits>
#include <utility>

namespace platform {

[[noreturn]] void throwLazyLoop();

namespace detail {

// Holds the value or the exception of one deferred computation.
template <class T>
class LazyCell {
 public:
  enum State : unsigned char { Pending, Running, Ready, Failed };

  LazyCell() = default;
  template <class... A>
  explicit LazyCell(std::in_place_t, A&&... a) : state_(Ready) {
    ::new (static_cast<void*>(&storage_)) T(std::forward<A>(a)...);
  }
  LazyCell(const LazyCell&) = delete;
  LazyCell& operator=(const LazyCell&) = delete;
  virtual ~LazyCell() {
    if (state_.load(std::memory_order_relaxed) == Ready) value().~T();
  }

  const T& get() {
    if (state_.load(std::memory_order_acquire) == Ready) [[likely]]
      return value();
    return slow();
  }
  bool ready() const { return state_.load(std::memory_order_acquire) == Ready; }
  bool failed() const { return state_.load(std::memory_order_acquire) == Failed; }
  // Only meaningful once ready.
  T& value() { return *std::launder(reinterpret_cast<T*>(&storage_)); }

 protected:
  virtual T compute() = 0;
  virtual void release() noexcept = 0;

 private:
  const T& slow() {
    for (;;) {
      unsigned char s = state_.load(std::memory_order_acquire);
      if (s == Ready) return value();
      if (s == Failed) std::rethrow_exception(error_);
      if (s == Pending) {
        if (!state_.compare_exchange_strong(s, Running, std::memory_order_acq_rel)) continue;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        try {
          ::new (static_cast<void*>(&storage_)) T(compute());
          release();
          state_.store(Ready, std::memory_order_release);
        } catch (...) {
          error_ = std::current_exception();
          release();
          state_.store(Failed, std::memory_order_release);
        }
        state_.notify_all();
        continue;
      }
      // Running: in this thread it is a value that needs itself; elsewhere wait.
      if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) throwLazyLoop();
      state_.wait(Running, std::memory_order_acquire);
    }
  }

  std::atomic<unsigned char> state_{Pending};
  std::atomic<std::thread::id> owner_{};
  std::exception_ptr error_{};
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
    T v;
  };
  struct NoSlot {
    NoSlot() = default;
    explicit NoSlot(const T&) {}
  };
  using Slot = std::conditional_t<lazyStoresInline<T>, InlineSlot, NoSlot>;

  static std::shared_ptr<detail::LazyCell<T>> readyCell(const T& v) {
    if constexpr (lazyStoresInline<T>) return nullptr;
    else return std::make_shared<detail::ReadyCell<T>>(v);
  }
  static std::shared_ptr<detail::LazyCell<T>> readyCell(T&& v) {
    if constexpr (lazyStoresInline<T>) return nullptr;
    else return std::make_shared<detail::ReadyCell<T>>(std::move(v));
  }

 public:
  using value_type = T;

  // A ready value.
  Lazy(const T& v) : cell_(readyCell(v)), slot_(v) {}
  Lazy(T&& v) : cell_(readyCell(std::move(v))), slot_(v) {}
  template <class... A>
  explicit Lazy(std::in_place_t, A&&... a) : Lazy(T(std::forward<A>(a)...)) {}

  // A value computed by f() on first use.
  template <class F>
  static Lazy defer(F&& f) {
    using Fn = std::decay_t<F>;
    return Lazy(std::shared_ptr<detail::LazyCell<T>>(
        std::make_shared<detail::ThunkCell<T, Fn>>(std::forward<F>(f))));
  }

  const T& force() const {
    if constexpr (lazyStoresInline<T>)
      if (!cell_) return slot_.v;
    return cell_->get();
  }
  const T& operator*() const { return force(); }
  const T* operator->() const { return &force(); }

  bool isEvaluated() const {
    if constexpr (lazyStoresInline<T>)
      if (!cell_) return true;
    return cell_->ready();
  }
  // True when this handle is the only one that refers to a shared computation.
  bool unique() const { return cell_.use_count() == 1; }

 private:
  explicit Lazy(std::shared_ptr<detail::LazyCell<T>> c) : cell_(std::move(c)) {}
  template <class U>
  friend class Lazy;
  template <class U>
  friend U* lazyMutableValue(Lazy<U>&);

  std::shared_ptr<detail::LazyCell<T>> cell_;
  [[no_unique_address]] Slot slot_;
};

// Access for destructors that take apart a chain of uniquely owned, evaluated cells.
template <class T>
T* lazyMutableValue(Lazy<T>& l) {
  return l.cell_ && l.cell_->ready() ? &l.cell_->value() : nullptr;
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

// Deferred values: computed at most once, on first use, shared by every copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/once.hpp"
#include "platform/stack_segments.hpp"

namespace platform {
namespace detail {

// The untyped head of every deferred value's cell: the count of handles, the once-only state
// word (once.hpp), and the one function that knows the cell's type, which runs the computation
// or destroys the cell; 16 bytes. One allocation per value holds the head, then the
// computation's captures, which the value (or the kept exception) replaces once it has run.
struct LazyHeader {
  // Run: compute and publish. Destroy: destroy and deallocate. Drop: the last handle is gone;
  // destroy now what cannot free further cells, pass the rest to freeDeferred.
  enum Action { Run, Destroy, Drop };
  using Manage = void (*)(LazyHeader*, Action) noexcept;

  LazyHeader(Manage m, std::uint32_t s) noexcept : state(s), manage(m) {}
  LazyHeader(const LazyHeader&) = delete;
  LazyHeader& operator=(const LazyHeader&) = delete;

  // The count of handles (below 2^32 - 2^16 per value: addRef stops the program there) and the state. Once the count is
  // zero, the two words are the link of this thread's list of cells to free (freeDeferred).
  alignas(std::uintptr_t) std::atomic<std::uint32_t> refs{1};
  OnceState state;
  Manage manage;
};
static_assert(sizeof(LazyHeader) == 16);

// The link of a queued cell c: the next cell and, in the low bits, whether c ended (Ready or
// Failed) or not, which is all its Destroy reads of the state. Restored before c is destroyed.
inline void linkDead(LazyHeader* c, void* next) noexcept {
  const std::uint32_t s = c->state.load(std::memory_order_relaxed);
  const std::uintptr_t code = oncePending(s) ? OnceWord::Pending : s;
  ::new (static_cast<void*>(c)) std::uintptr_t(reinterpret_cast<std::uintptr_t>(next) | code);
}
inline void* unlinkDead(LazyHeader* c) noexcept {
  const std::uintptr_t l = *std::launder(static_cast<std::uintptr_t*>(static_cast<void*>(c)));
  ::new (static_cast<void*>(&c->refs)) std::atomic<std::uint32_t>(0);
  ::new (static_cast<void*>(&c->state)) OnceState(static_cast<std::uint32_t>(l & 7));
  return reinterpret_cast<void*>(l & ~std::uintptr_t{7});
}

// Destroys c now, or, when this thread is already freeing cells, queues it for the loop of the
// outermost call: dropping the last handle of a long chain of cells that hold one another frees
// them one at a time instead of recursively.
inline void freeDeferred(LazyHeader* c) noexcept {
  FreeList& fl = freeList;
  if (fl.draining) {
    linkDead(c, fl.pending);
    fl.pending = c;
    return;
  }
  fl.draining = true;
  c->manage(c, LazyHeader::Destroy);
  while (void* p = fl.pending) {
    auto* n = static_cast<LazyHeader*>(p);
    fl.pending = unlinkDead(n);
    n->manage(n, LazyHeader::Destroy);
  }
  fl.draining = false;
}

// Near 2^32 handles the program stops instead of letting the count wrap (the margin covers
// threads adding at the same moment).
inline void addRef(LazyHeader* c) noexcept {
  if (c->refs.fetch_add(1, std::memory_order_relaxed) >= 0xFFFF0000u) [[unlikely]]
    tooManyLazyHandles();
}
// The last handle frees the cell; a sole owner does so without an atomic decrement (no other
// handle exists that could be copied meanwhile). When the value needs no destructor (Trivial), a
// computed cell holds nothing else (its captures went when it ran) and is freed here, without a
// call through the cell's function.
template <bool Trivial = false>
[[gnu::always_inline]] inline void dropRef(LazyHeader* c) noexcept {
  if (c->refs.load(std::memory_order_acquire) == 1 || c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if constexpr (Trivial)
      if (c->state.load(std::memory_order_relaxed) == OnceWord::Ready) return ::operator delete(static_cast<void*>(c));
    c->manage(c, LazyHeader::Drop);
  }
}

// The view of a cell of value type T that the handle has: the value, or the kept exception, sits
// at kOffset, right after the head. The cell types below put their body there.
template <class T>
struct LazyCell : LazyHeader {
  using LazyHeader::LazyHeader;

  static constexpr std::size_t kAlign = alignof(T) > alignof(std::exception_ptr) ? alignof(T)
                                                                                 : alignof(std::exception_ptr);
  static constexpr std::size_t kOffset = (sizeof(LazyHeader) + kAlign - 1) / kAlign * kAlign;
  static constexpr std::size_t kSize = sizeof(T) > sizeof(std::exception_ptr) ? sizeof(T) : sizeof(std::exception_ptr);

  bool ready() const noexcept { return state.load(std::memory_order_acquire) == OnceWord::Ready; }
  const T& get() {
    const std::uint32_t s = state.load(std::memory_order_acquire);
    if (s == OnceWord::Ready) [[likely]]
      return value();
    if (onceSettle(state, &runCell, this, s) == OnceWord::Failed) std::rethrow_exception(error());
    return value();
  }
  unsigned char* body() noexcept { return reinterpret_cast<unsigned char*>(this) + kOffset; }
  // Only meaningful once ready (value) or failed (error).
  T& value() noexcept { return *std::launder(reinterpret_cast<T*>(body())); }
  std::exception_ptr& error() noexcept { return *std::launder(reinterpret_cast<std::exception_ptr*>(body())); }

  // Destroys what a finished cell holds.
  void destroyResult(std::uint32_t s) noexcept {
    if (s == OnceWord::Ready)
      value().~T();
    else if (s == OnceWord::Failed)
      error().~exception_ptr();
  }

  static void runCell(void* p) noexcept {
    auto* h = static_cast<LazyHeader*>(p);
    h->manage(h, Run);
  }
};

template <class T>
struct ReadyCell final : LazyCell<T> {
  template <class... A>
  explicit ReadyCell(A&&... a) : LazyCell<T>(&manageCell, OnceWord::Ready) {
    ::new (static_cast<void*>(this->body())) T(std::forward<A>(a)...);
  }
  static void manageCell(LazyHeader* h, LazyHeader::Action a) noexcept {
    if (a == LazyHeader::Run) return;  // never pending
    if (a == LazyHeader::Drop && !std::is_trivially_destructible_v<T>) return freeDeferred(h);
    auto* c = static_cast<ReadyCell*>(h);
    c->value().~T();
    delete c;
  }
  alignas(T) alignas(std::exception_ptr) unsigned char storage[LazyCell<T>::kSize];
};

template <class T, class F>
struct ThunkCell final : LazyCell<T> {
  using Base = LazyCell<T>;
  // The captures share the room of the value when the value can be moved in after they are gone.
  static constexpr bool kShared = std::is_nothrow_move_constructible_v<T>;
  static constexpr std::size_t kFnOffset = kShared ? 0 : (Base::kSize + alignof(F) - 1) / alignof(F) * alignof(F);
  static constexpr std::size_t kBody =
      kShared ? (Base::kSize > sizeof(F) ? Base::kSize : sizeof(F)) : kFnOffset + sizeof(F);
  static_assert(alignof(F) <= 16 || alignof(F) <= Base::kAlign, "over-aligned captures are boxed (Lazy::defer)");

  template <class G>
  explicit ThunkCell(G&& g) : Base(&manageCell, onceFresh()) {
    ::new (static_cast<void*>(this->body() + kFnOffset)) F(std::forward<G>(g));
  }
  F& fn() noexcept { return *std::launder(reinterpret_cast<F*>(this->body() + kFnOffset)); }
  static T call(F& f) { return f(); }

  static void manageCell(LazyHeader* h, LazyHeader::Action a) noexcept {
    auto* c = static_cast<ThunkCell*>(h);
    if (a == LazyHeader::Run) {
      std::uint32_t to = OnceWord::Ready;
      // The computation's captures are dropped as soon as it has run.
      if constexpr (kShared) {
        try {
          T v = call(c->fn());
          c->fn().~F();
          ::new (static_cast<void*>(c->body())) T(std::move(v));
        } catch (...) {
          c->fn().~F();
          ::new (static_cast<void*>(c->body())) std::exception_ptr(std::current_exception());
          to = OnceWord::Failed;
        }
      } else {
        try {
          ::new (static_cast<void*>(c->body())) T(call(c->fn()));
        } catch (...) {
          ::new (static_cast<void*>(c->body())) std::exception_ptr(std::current_exception());
          to = OnceWord::Failed;
        }
        c->fn().~F();
      }
      onceFinish(c->state, to);
      return;
    }
    const std::uint32_t s = c->state.load(std::memory_order_relaxed);
    // A value or captures that need no destructor free nothing else: no work list.
    const bool leaf = s == OnceWord::Ready ? std::is_trivially_destructible_v<T>
                                           : oncePending(s) && std::is_trivially_destructible_v<F>;
    if (a == LazyHeader::Drop && !leaf) return freeDeferred(h);
    if (oncePending(s))
      c->fn().~F();
    else
      c->destroyResult(s);
    delete c;
  }

  alignas(T) alignas(std::exception_ptr) alignas(F) unsigned char storage[kBody];
};

}  // namespace detail

// Small trivially copyable values that are ready from the start live inside the handle itself.
// (Decided without completing T, so that a Lazy of a type still being defined can be a member.)
template <class T>
inline constexpr bool lazyStoresInline =
    std::is_scalar_v<T> && !std::is_same_v<T, long double> && !std::is_member_function_pointer_v<T>;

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

  static detail::LazyHeader* readyCell(const T& v) {
    if constexpr (lazyStoresInline<T>)
      return nullptr;
    else
      return new detail::ReadyCell<T>(v);
  }
  static detail::LazyHeader* readyCell(T&& v) {
    if constexpr (lazyStoresInline<T>)
      return nullptr;
    else
      return new detail::ReadyCell<T>(std::move(v));
  }

 public:
  using value_type = T;

  // A ready value.
  Lazy(const T& v) : cell_(readyCell(v)), slot_(v) {}
  Lazy(T&& v) : cell_(readyCell(std::move(v))), slot_(v) {}
  // A ready value built from the arguments.
  template <class... A>
  explicit Lazy(std::in_place_t, A&&... a) : Lazy(T(std::forward<A>(a)...)) {}

  // Copies share the computation (a reference count, constant time); a moved-from handle must only
  // be assigned to or dropped.
  Lazy(const Lazy& o) noexcept : cell_(o.cell_), slot_(o.slot_) {
    if (cell_) detail::addRef(cell_);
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
    // A computed cell of such a value holds nothing to destroy and came from the plain operator new.
    constexpr bool trivial = std::is_trivially_destructible_v<T> && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    if (cell_) detail::dropRef<trivial>(cell_);
  }

  // A value computed by f() on first use.
  template <class F>
  static Lazy defer(F&& f) {
    using Fn = std::decay_t<F>;
    if constexpr (alignof(Fn) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      // Every cell comes from the plain operator new (see ~Lazy): over-aligned captures get a box.
      auto box = [p = std::make_unique<Fn>(std::forward<F>(f))]() -> T { return (*p)(); };
      return Lazy(Adopt{}, new detail::ThunkCell<T, decltype(box)>(std::move(box)));
    } else {
      return Lazy(Adopt{}, new detail::ThunkCell<T, Fn>(std::forward<F>(f)));
    }
  }

  // The value, computed now if it is pending. Chains of computations that each force the
  // next nest as deep as memory allows, on any thread. Throws what the computation threw (again
  // on every use), the fatal error "a deferred value depends on itself" when the computation
  // needs its own value (also through computations that other threads run and that need it: each
  // of those threads gets the error), and std::bad_alloc when no stack segment can be mapped.
  const T& force() const {
    if constexpr (lazyStoresInline<T>)
      if (!cell_) return slot_.v;
    if (!cell_) __builtin_unreachable();  // only a moved-from handle has none
    return cell()->get();
  }
  // The same as force().
  const T& operator*() const { return force(); }
  const T* operator->() const { return &force(); }

  // True once the value is there (ready from the start, or computed); never starts the computation.
  bool isEvaluated() const {
    if constexpr (lazyStoresInline<T>)
      if (!cell_) return true;
    return cell()->ready();
  }
  // True when this handle is the only one that refers to a shared computation.
  bool unique() const { return cell_ && cell_->refs.load(std::memory_order_acquire) == 1; }

 private:
  struct Adopt {};
  Lazy(Adopt, detail::LazyHeader* c) : cell_(c) {}
  detail::LazyCell<T>* cell() const { return static_cast<detail::LazyCell<T>*>(cell_); }
  void swap(Lazy& o) noexcept {
    std::swap(cell_, o.cell_);
    std::swap(slot_, o.slot_);
  }
  template <class U>
  friend class Lazy;
  template <class U>
  friend U* lazyMutableValue(Lazy<U>&);

  // The shared computation; null for a ready value held inline. Kept as the untyped head so
  // that a Lazy of a type still being defined can be copied and dropped.
  detail::LazyHeader* cell_;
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

namespace detail {
// The value type behind a value that may be deferred: LazyValue<Lazy<T>>::type and
// LazyValue<T>::type are both T.
template <class X>
struct LazyValue {
  using type = X;
};
template <class X>
struct LazyValue<Lazy<X>> {
  using type = X;
};
}  // namespace detail

}  // namespace platform

// Destruction without recursion: owners of arbitrarily deep structures hand their children to
// one per-thread work list, which the outermost destruction empties in a loop.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::detail {

template <class T>
inline constexpr bool isSharedPtr = false;
template <class T>
inline constexpr bool isSharedPtr<std::shared_ptr<T>> = true;

// A work list of owned items of one type (owning pointers, or values that own children).
// Teardown<Item>::run(take) calls take(list), which moves into the list what a dying object
// owns; the outermost run then destroys the items one at a time, last pushed first, and a
// destructor that calls run for its own children meanwhile adds them to that same list
// instead of nesting. So a chain or tree of any depth is freed with constant stack. One list
// per item type and thread; its first few items live inline (no allocation for the common
// small case). Item must be default-constructible and nothrow-movable.
template <class Item>
class Teardown {
 public:
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;

  template <class Take>
  static void run(Take&& take) {
    if (Teardown* t = active_) {
      take(*t);
      return;
    }
    Teardown t;
    active_ = &t;
    take(t);
    Item x;
    while (t.pop(x)) x = Item();
    active_ = nullptr;
  }

  // Adds x to the list. A shared_ptr is kept only when it is the last reference: dropping
  // any other one frees nothing, so it is dropped at once.
  template <class U>
  void push(U&& x) {
    if constexpr (isSharedPtr<std::remove_cvref_t<U>>) {
      if (!x) return;
      if (x.use_count() != 1) {
        x.reset();
        return;
      }
    }
    if (n_ < kInline)
      inline_[n_++] = std::forward<U>(x);
    else
      spill_.push_back(std::forward<U>(x));
  }

 private:
  Teardown() = default;
  ~Teardown() = default;

  bool pop(Item& out) {
    if (!spill_.empty()) {
      out = std::move(spill_.back());
      spill_.pop_back();
      return true;
    }
    if (n_ == 0) return false;
    out = std::move(inline_[--n_]);
    return true;
  }

  static constexpr std::size_t kInline = 8;
  Item inline_[kInline];
  std::size_t n_ = 0;
  std::vector<Item> spill_;
  static constinit inline thread_local Teardown* active_ [[gnu::tls_model("initial-exec")]] = nullptr;
};

}  // namespace platform::detail

// Bundles: a stream of elements together with a stream of chunks (runs of elements that write
// themselves into a vector being built), the whole vector when the bundle was made from one,
// and a size hint. Building a vector from a bundle allocates once from the hint and writes
// chunk by chunk, so a chain of stream operations ends in one loop with no intermediate vector.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "platform/functor.hpp"
#include "platform/identity.hpp"
#include "platform/lazy.hpp"
#include "platform/show.hpp"
#include "platform/stream.hpp"
#include "platform/types.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"

namespace platform {

// ---- size hints ---------------------------------------------------------------------------------

// What is known of a bundle's length: exactly n (Exact), at most n (Max), or nothing (Unknown).
struct Size {
  enum class Kind { Exact, Max, Unknown };
  Kind kind = Kind::Unknown;
  Int count = 0;  // 0 for Unknown

  // Fatal error for a negative n.
  [[nodiscard]] static Size Exact(Int n) { return {Kind::Exact, checked(n)}; }
  [[nodiscard]] static Size Max(Int n) { return {Kind::Max, checked(n)}; }
  [[nodiscard]] static Size Unknown() { return {Kind::Unknown, 0}; }

  // The count for Exact and Max; nothing for Unknown.
  [[nodiscard]] std::optional<Int> upperBound() const {
    return kind == Kind::Unknown ? std::nullopt : std::optional<Int>(count);
  }
  friend bool operator==(const Size&, const Size&) = default;

 private:
  static Int checked(Int n) {
    if (n < 0) error("a size hint cannot be negative: " + std::to_string(n));
    return n;
  }
};

// The hint for the longer of two bundles (as for aligning them): exact when both are exact, or
// when an exact count is at least the other side's bound; otherwise the larger bound; Unknown
// when either side is unknown.
[[nodiscard]] inline Size larger(Size a, Size b) {
  using K = Size::Kind;
  if (a.kind == K::Unknown || b.kind == K::Unknown) return Size::Unknown();
  if (a.kind == K::Exact && b.kind == K::Exact) return Size::Exact(a.count < b.count ? b.count : a.count);
  if (a.kind == K::Exact && a.count >= b.count) return a;
  if (b.kind == K::Exact && b.count >= a.count) return b;
  return Size::Max(a.count < b.count ? b.count : a.count);
}

// The hint for the shorter of two bundles (as for zipping them): exact when both are exact;
// otherwise bounded by the smaller known count; Unknown only when both are unknown.
[[nodiscard]] inline Size smaller(Size a, Size b) {
  using K = Size::Kind;
  if (a.kind == K::Unknown && b.kind == K::Unknown) return Size::Unknown();
  if (a.kind == K::Unknown) return Size::Max(b.count);
  if (b.kind == K::Unknown) return Size::Max(a.count);
  if (a.kind == K::Exact && b.kind == K::Exact) return Size::Exact(b.count < a.count ? b.count : a.count);
  return Size::Max(b.count < a.count ? b.count : a.count);
}

// "Exact 3", "Max 3", "Unknown"; in parentheses above precedence 10 when it has a count.
template <>
struct Show<Size> {
  static void showsPrec(int d, const Size& s, std::string& out) {
    if (s.kind == Size::Kind::Unknown) {
      out += "Unknown";
      return;
    }
    showParen(d > 10, out, [&] {
      out += s.kind == Size::Kind::Exact ? "Exact " : "Max ";
      Show<Int>::showsPrec(11, s.count, out);
    });
  }
};

// ---- target vectors -----------------------------------------------------------------------------

// The tag of unboxed vectors, as a bundle's target.
struct UVectorF {
  template <class A>
  using apply = UVector<A>;
};

// How a bundle of elements A is written into a vector of tag V: the slot type a chunk writes
// into, the vector built, and the builder.
template <class V, class A>
struct VectorTarget;

// A boxed vector stores a deferred element as its slot and a plain one as a ready slot.
template <class A>
struct VectorTarget<VectorF, A> {
  using Slot = Lazy<SlotValue<A>>;
  using Result = Vector<SlotValue<A>>;
  static void put(Slot& slot, const A& x) { slot = Slot(x); }
};

// An unboxed vector stores plain values.
template <class A>
struct VectorTarget<UVectorF, A> {
  static_assert(!isDeferred<A>, "an unboxed vector holds plain values, not deferred ones");
  using Slot = A;
  using Result = UVector<A>;
  static void put(Slot& slot, const A& x) { slot = x; }
};

// ---- chunks -------------------------------------------------------------------------------------

template <class V, class A>
using ChunkWrite = std::function<void(typename VectorTarget<V, A>::Slot*)>;

// count elements and the operation that writes them at target[0] .. target[count - 1] of the
// vector being built (target is the slice that starts at the builder's write position).
// Chunk<V, A> holds its write operation type-erased; any chunk converts to it.
template <class V, class A, class W = ChunkWrite<V, A>>
struct Chunk {
  Int count;
  W write;

  Chunk(Int n, W w) : count(n), write(std::move(w)) {}
  template <class W2>
  requires(std::is_same_v<W, ChunkWrite<V, A>> && !std::is_same_v<W2, W>) Chunk(Chunk<V, A, W2> c)
      : count(c.count), write(std::move(c.write)) {}
};

namespace detail::bundle {
// Writes one element.
template <class V, class A>
struct WriteOne {
  A x;
  void operator()(typename VectorTarget<V, A>::Slot* target) const { VectorTarget<V, A>::put(target[0], x); }
};

// The stream of one-element chunks of an element stream: the same states, each Yield of an
// element becoming a Yield of a chunk that writes it.
template <class V, class M, class A, class S, class F>
auto unitChunks(const Stream<M, A, S, F>& s) {
  using C = Chunk<V, A, WriteOne<V, A>>;
  auto step = [inner = s.stepper()](const S& st) {
    return detail::stream::mapIn<M>(
        [](auto&& r) -> Step<C, S> {
          if (auto* y = std::get_if<0>(&r))
            return Yield<C, S>{C(1, WriteOne<V, A>{std::move(y->element)}), std::move(y->state)};
          if (auto* k = std::get_if<1>(&r)) return Skip<S>{std::move(k->state)};
          return Done{};
        },
        inner(st));
  };
  return Stream<M, C, S, decltype(step)>(std::move(step), s.state());
}
}  // namespace detail::bundle

// ---- bundles ------------------------------------------------------------------------------------

// The element stream, the chunk stream, the whole vector (when the bundle is one vector as it
// stands) and the size hint. Bundle<M, V, A> (ES and CS left out) is the type-erased form;
// every bundle of the same context, target and elements converts to it.
template <class M, class V, class A, class ES = Stream<M, A>, class CS = Stream<M, Chunk<V, A>>>
struct Bundle {
  using context = M;
  using target = V;
  using element_type = A;
  using Result = typename VectorTarget<V, A>::Result;

  ES elements;
  CS chunks;
  std::optional<Result> vector;
  Size sizeHint;

  Bundle(ES es, CS cs, std::optional<Result> v, Size size)
      : elements(std::move(es)), chunks(std::move(cs)), vector(std::move(v)), sizeHint(size) {}
  template <class ES2, class CS2>
  requires(std::is_same_v<ES, Stream<M, A>>&& std::is_same_v<CS, Stream<M, Chunk<V, A>>> &&
           !(std::is_same_v<ES2, ES> && std::is_same_v<CS2, CS>)) Bundle(Bundle<M, V, A, ES2, CS2> b)
      : elements(std::move(b.elements)),
        chunks(std::move(b.chunks)),
        vector(std::move(b.vector)),
        sizeHint(b.sizeHint) {}
};

// The bundle of an element stream for target V: one-element chunks, no whole vector, the given
// hint (Unknown when left out; a hint below the real length costs regrowth, not correctness).
template <class V, class M, class A, class S, class F>
[[nodiscard]] auto fromStream(const Stream<M, A, S, F>& s, Size size = Size::Unknown()) {
  auto chunks = detail::bundle::unitChunks<V>(s);
  return Bundle<M, V, A, Stream<M, A, S, F>, decltype(chunks)>(s, std::move(chunks), std::nullopt, size);
}

namespace detail::bundle {
// The chunk stream of a whole vector: one chunk that copies it, then Done.
template <class M, class V, class A, class Vec, class Copy>
auto wholeChunk(Vec v, Copy copy) {
  struct Write {
    Vec v;
    Copy copy;
    void operator()(typename VectorTarget<V, A>::Slot* target) const { copy(v, target); }
  };
  using C = Chunk<V, A, Write>;
  auto step = [c = C(v.size(), Write{v, copy})](const bool& sent) {
    using R = Step<C, bool>;
    return Monad<M>::return_(sent || c.count == 0 ? R(Done{}) : R(Yield<C, bool>{c, true}));
  };
  return Stream<M, C, bool, decltype(step)>(std::move(step), false);
}
}  // namespace detail::bundle

// A boxed vector as a bundle: its slots (not evaluated), one chunk of the whole vector, the
// vector itself and the hint Exact length.
template <class M = IdentityF, class T>
[[nodiscard]] auto bundle(const Vector<T>& v) {
  auto chunks = detail::bundle::wholeChunk<M, VectorF, Lazy<T>>(v, [](const Vector<T>& w, Lazy<T>* out) {
    for (Int i = 0; i < w.size(); ++i) out[i] = unsafeIndexM(w, i);
  });
  auto es = stream<M>(v);
  return Bundle<M, VectorF, Lazy<T>, decltype(es), decltype(chunks)>(std::move(es), std::move(chunks), v,
                                                                     Size::Exact(v.size()));
}

// An unboxed vector as a bundle: its values, one chunk of the whole vector, the vector itself
// and the hint Exact length.
template <class M = IdentityF, class T>
[[nodiscard]] auto bundle(const UVector<T>& v) {
  auto chunks = detail::bundle::wholeChunk<M, UVectorF, T>(v, [](const UVector<T>& w, T* out) {
    for (const T& x : w) *out++ = x;
  });
  auto es = stream<M>(v);
  return Bundle<M, UVectorF, T, decltype(es), decltype(chunks)>(std::move(es), std::move(chunks), v,
                                                                Size::Exact(v.size()));
}

// The bundle of f over the elements: the mapped element stream, its one-element chunks, no
// whole vector, the same hint. Deferred elements give deferred results.
template <class Fn, class M, class V, class A, class ES, class CS>
[[nodiscard]] auto fmap(Fn f, const Bundle<M, V, A, ES, CS>& b) {
  auto es = platform::fmap(std::move(f), b.elements);
  using B = typename decltype(es)::element_type;
  auto chunks = detail::bundle::unitChunks<V>(es);
  return Bundle<M, V, B, decltype(es), decltype(chunks)>(std::move(es), std::move(chunks), std::nullopt, b.sizeHint);
}

// ---- building a vector --------------------------------------------------------------------------

namespace detail::bundle {
// Runs an identity-context chunk stream, calling put(chunk) for each chunk in order.
template <class CS, class Put>
void eachChunk(const CS& chunks, Put put) {
  auto s = chunks.state();
  for (;;) {
    auto result = chunks.step(s);
    auto& r = result.value;
    if (auto* y = std::get_if<0>(&r)) {
      if (y->element.count < 0) error("a chunk cannot hold a negative count: " + std::to_string(y->element.count));
      put(y->element);
      s = std::move(y->state);
    } else if (auto* k = std::get_if<1>(&r)) {
      s = std::move(k->state);
    } else {
      return;
    }
  }
}
}  // namespace detail::bundle

// The vector of a bundle of the identity context: the whole vector when the bundle holds one;
// otherwise storage allocated once for the hint's count (Exact or Max) and filled by running
// the chunk stream, each chunk written at the current position; storage grows by half when a
// chunk does not fit (always, from empty, for Unknown), and the result keeps only what was
// written. Deferred elements are stored unevaluated. Cost: linear in the elements written, no
// allocation per step beyond what the elements need.
template <class V, class A, class ES, class CS>
[[nodiscard]] auto fromBundle(const Bundle<IdentityF, V, A, ES, CS>& b) -> typename VectorTarget<V, A>::Result {
  if (b.vector) return *b.vector;
  const std::size_t hint = static_cast<std::size_t>(b.sizeHint.upperBound().value_or(0));
  if constexpr (std::is_same_v<V, UVectorF>) {
    // The write position and the end of the room are kept here, in registers, and handed to the
    // builder only when it must grow.
    unboxed::Builder<A> out(hint);
    A* base = out.grow(0);
    A* at = base;
    A* limit = base + (out.capacity() - out.size());
    detail::bundle::eachChunk(b.chunks, [&](const auto& c) {
      const auto k = static_cast<std::size_t>(c.count);
      if (static_cast<std::size_t>(limit - at) < k) {
        out.commit(static_cast<std::size_t>(at - base));
        base = at = out.grow(k);
        limit = base + (out.capacity() - out.size());
      }
      c.write(at);
      at += k;
    });
    out.commit(static_cast<std::size_t>(at - base));
    return std::move(out).freeze();
  } else {
    using T = SlotValue<A>;
    using Slot = Lazy<T>;
    std::vector<Slot> slots;
    slots.reserve(hint);
    const Slot unwritten = Slot::defer([]() -> T { error("a chunk left an element of the vector unwritten"); });
    detail::bundle::eachChunk(b.chunks, [&](const auto& c) {
      const auto at = slots.size();
      const auto k = static_cast<std::size_t>(c.count);
      if (slots.capacity() - at < k) {
        const std::size_t grown = slots.capacity() + slots.capacity() / 2 + 16;
        slots.reserve(at + k < grown ? grown : at + k);
      }
      slots.insert(slots.end(), k, unwritten);
      c.write(slots.data() + at);
    });
    if (slots.capacity() > slots.size() + slots.size() / 4 + 16) slots.shrink_to_fit();
    return Vector<T>::fromSlots(std::move(slots));
  }
}

// ---- interface tables ---------------------------------------------------------------------------

template <class M, class V>
struct BundleF {
  template <class A>
  using apply = Bundle<M, V, A>;
};
template <class M, class V, class A, class ES, class CS>
struct Unapply<Bundle<M, V, A, ES, CS>> {
  using tag = BundleF<M, V>;
  using arg = A;
};

// Mapping, as fmap above.
template <class M, class V>
struct Functor<BundleF<M, V>> : FunctorDefaults<BundleF<M, V>> {
  template <class Fn, class A, class ES, class CS>
  static auto fmap(Fn f, const Bundle<M, V, A, ES, CS>& b) {
    return platform::fmap(std::move(f), b);
  }
};

}  // namespace platform

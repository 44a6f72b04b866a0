// What a map's iterator gives: its key and value by reference, as a std::pair.
#pragma once

#include <type_traits>
#include <utility>

namespace platform {

// A std::pair of the key (a const reference, or a copy when KeyRef is K) and a const reference
// to the value. It has a common reference with std::pair<K, V>, the iterators' value type, so
// the map iterators model the standard iterator concepts.
template <class K, class V, class KeyRef = const K&>
struct KeyValueRef : std::pair<KeyRef, const V&> {
  using Base = std::pair<KeyRef, const V&>;
  KeyValueRef(KeyRef k, const V& v) : Base(k, v) {}
  // The key and the value of a stored pair.
  KeyValueRef(const std::pair<K, V>& p) : Base(p.first, p.second) {}
};

}  // namespace platform

// The common reference of a KeyValueRef and a pair of the key and value types is the
// KeyValueRef (a pair converts to it by reference).
template <class K, class V, class KeyRef, template <class> class TQ, template <class> class UQ>
struct std::basic_common_reference<platform::KeyValueRef<K, V, KeyRef>, std::pair<K, V>, TQ, UQ> {
  using type = platform::KeyValueRef<K, V, KeyRef>;
};
template <class K, class V, class KeyRef, template <class> class TQ, template <class> class UQ>
struct std::basic_common_reference<std::pair<K, V>, platform::KeyValueRef<K, V, KeyRef>, TQ, UQ> {
  using type = platform::KeyValueRef<K, V, KeyRef>;
};

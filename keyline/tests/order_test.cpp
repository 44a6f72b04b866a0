// The int-map variant's order map against a std::map model: placement by order key (the
// extremes of Int included), removal of emptied nodes, walk order, persistence of copies.
#include <Data/Keyline/Order.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

using platform::Int;
using platform::Lazy;

namespace {

constexpr Int kMin = std::numeric_limits<Int>::min();
constexpr Int kMax = std::numeric_limits<Int>::max();

template <class K>
using Order = Data::Keyline::IntMap::detail::OrderArray<K, Int>;
template <class K>
using Model = std::map<Int, std::pair<K, Int>>;

template <class K>
K keyOf(Int i);
template <>
Int keyOf<Int>(Int i) {
  return i ^ 0x5bd1;
}
template <>
std::string keyOf<std::string>(Int i) {
  return "key" + std::to_string(i);
}

// What differs between o and the model, or "".
template <class K>
std::string differs(const Order<K>& o, const Model<K>& m) {
  if (!o.valid()) return "malformed";
  if (o.size() != static_cast<Int>(m.size())) return "size";
  auto mi = m.begin();
  for (auto it = o.begin(); it != o.end(); ++it, ++mi) {
    if (mi == m.end()) return "walk longer than the model";
    if (it.orderKey() != mi->first) return "order key " + std::to_string(it.orderKey());
    if (it->first != mi->second.first || it->second.force() != mi->second.second) return "record";
    const auto* p = o.find(mi->first);
    if (p != &*it) return "find";
  }
  if (mi != m.end()) return "walk shorter than the model";
  return "";
}

std::uint64_t next(std::uint64_t& s) {
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  return s >> 17;
}

// A run of sets and erases over dense keys from the smallest Int up and keys spread over the
// whole range; every 50th version is kept and checked again at the end.
template <class K>
void checkAgainstModel() {
  const std::vector<Int> spread = {kMin, kMin + 1, -(Int{1} << 40), -1, 0, 1, 31, 32, Int{1} << 40, kMax - 1, kMax};
  Order<K> o;
  Model<K> m;
  std::vector<std::pair<Order<K>, Model<K>>> kept;
  std::uint64_t s = 1;
  for (int step = 0; step < 3000; ++step) {
    const std::uint64_t r = next(s);
    const Int i = r % 5 == 0 ? spread[r / 5 % spread.size()] : kMin + 1 + static_cast<Int>(r / 5 % 700);
    if (r % 3 == 0) {
      o.erase(i);
      m.erase(i);
    } else {
      o.set(i, keyOf<K>(i), Lazy<Int>(step));
      m[i] = {keyOf<K>(i), step};
    }
    ASSERT_EQ(differs(o, m), "") << "step " << step;
    if (step % 50 == 0) kept.emplace_back(o, m);
  }
  for (const auto& [ko, km] : kept) EXPECT_EQ(differs(ko, km), "");
  for (auto it = m.begin(); it != m.end(); it = m.erase(it)) o.erase(it->first);
  EXPECT_EQ(differs(o, m), "");
  EXPECT_TRUE(o.begin() == o.end());
}

}  // namespace

TEST(KeylineOrderMap, AgreesWithAModelIntKeys) { checkAgainstModel<Int>(); }
TEST(KeylineOrderMap, AgreesWithAModelStringKeys) { checkAgainstModel<std::string>(); }

TEST(KeylineOrderMap, MappingKeepsShapeAndOrderKeys) {
  Order<Int> o;
  Model<Int> m;
  for (Int i : {kMin + 1, kMin + 40, Int{-5}, Int{0}, Int{1} << 50, kMax}) {
    o.set(i, i, Lazy<Int>(i % 1000));
    m[i] = {i, i % 1000 + 1};
  }
  auto f = [](Int, const std::pair<Int, Lazy<Int>>& p) {
    return std::pair<Int, Lazy<Int>>(p.first, Lazy<Int>(p.second.force() + 1));
  };
  const Order<Int> mapped = o.mapPairs<Int>(f);
  EXPECT_EQ(differs(mapped, m), "");
  EXPECT_EQ(o.find(0)->second.force(), 0);  // the source is unchanged
}

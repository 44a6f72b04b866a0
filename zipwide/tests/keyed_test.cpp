// Alignment, zips, unaligns and unzips of sequences, ordered maps and integer maps.
#include <Data/Align.hpp>

#include <gtest/gtest.h>
#include <scale.hpp>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Align;
using platform::Int;
using platform::IntMap;
using platform::Lazy;
using platform::Map;
using platform::Seq;
using zwtest::render;

using T = platform::These<Int, Int>;

// Descending order, to show that the map's own Ord table is followed.
struct Desc {
  // Larger keys sort first: compare(3, 1) is LT, so 3 comes ahead of 1. Equal keys must still give
  // EQ, since that is what lets entries from two maps meet at one key.
  static platform::Ordering compare(Int a, Int b) {
    return a > b ? platform::Ordering::LT : a < b ? platform::Ordering::GT : platform::Ordering::EQ;
  }
};

// A These as a number, both sides visible: here * 1000 + there (-1 for a missing side).
Int code(const T& t) { return (t.hasHere() ? t.here() : -1) * 1000 + (t.hasThere() ? t.there() : -1); }

// Sequences are matched by position, so align is as long as the longer input and zip as long as
// the shorter. The rows spell out only those two results; alignWith and ialignWith are checked
// against align rather than against literals of their own.
TEST(SeqAlign, Cases) {
  struct Case {
    Seq<Int> a, b;
    std::string aligned, zipped;
  };
  const Case cases[] = {
      {{}, {}, "fromList []", "fromList []"},
      {{1, 2, 3}, {10}, "fromList [These 1 10,This 2,This 3]", "fromList [(1,10)]"},
      {{1}, {10, 20, 30}, "fromList [These 1 10,That 20,That 30]", "fromList [(1,10)]"},
      {{}, {7, 8}, "fromList [That 7,That 8]", "fromList []"},
      {{1, 2}, {3, 4}, "fromList [These 1 3,These 2 4]", "fromList [(1,3),(2,4)]"},
  };
  for (const Case& c : cases) {
    // The expected text doubles as the row's label in a failure message.
    SCOPED_TRACE(c.aligned);
    EXPECT_EQ(render(align(c.a, c.b)), c.aligned);
    EXPECT_EQ(render(zip(c.a, c.b)), c.zipped);
    // Combining while aligning must equal aligning first and mapping afterwards. For {1} and {10,
    // 20, 30} both sides hold 1010, -980 and -970, as a missing left side counts as -1.
    EXPECT_EQ(render(alignWith(code, c.a, c.b)), render(platform::fmap(code, align(c.a, c.b))));
    EXPECT_EQ(render(ialignWith([](Int, const T& t) { return code(t); }, c.a, c.b)), render(alignWith(code, c.a, c.b)));
    // With nothing on the right each element is wrapped in This. The rows where a is empty are
    // covered too, as both sides are then empty.
    EXPECT_EQ(render(align(c.a, nil<platform::SeqF, Int>())),
              render(platform::fmap([](Int x) { return T::This(Lazy<Int>(x)); }, c.a)));
  }
}

// Maps are matched by key. Results come out in ascending key order however the row lists its
// entries, which the row with 5 before 1 shows.
TEST(MapAlign, Cases) {
  using M = Map<Int, std::string>;
  struct Case {
    M a, b;
    std::string aligned, zipped;
  };
  const Case cases[] = {
      {{{1, "a"}, {3, "c"}},
       {{2, "b"}, {3, "d"}},
       R"(fromList [(1,This "a"),(2,That "b"),(3,These "c" "d")])",
       R"(fromList [(3,("c","d"))])"},
      {{}, {}, "fromList []", "fromList []"},
      {{{5, "x"}, {1, "y"}}, {}, R"(fromList [(1,This "y"),(5,This "x")])", "fromList []"},
      {{}, {{5, "x"}}, R"(fromList [(5,That "x")])", "fromList []"},
      {{{4, "p"}}, {{4, "q"}}, R"(fromList [(4,These "p" "q")])", R"(fromList [(4,("p","q"))])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aligned);
    auto al = align(c.a, c.b);
    EXPECT_EQ(render(al), c.aligned);
    // The rendering shows only the entries in order, so the map's own validity check is asked for
    // separately.
    EXPECT_TRUE(al.valid());
    EXPECT_EQ(render(zip(c.a, c.b)), c.zipped);
    // Unaligning must give back both inputs. In the first row the left half gets keys 1 and 3 from
    // the This and These entries, and the right half gets 2 and 3. The halves arrive deferred,
    // hence the force calls.
    auto [l, r] = unalign(al);
    EXPECT_EQ(l.force(), c.a);
    EXPECT_EQ(r.force(), c.b);
  }
  // An empty side keeps the other map's shape.
  M big;
  // 101 is prime, so k * 7 % 101 gives 100 distinct keys in scattered order: 0, 7, 14 up to 98,
  // then 4. The tree is therefore not grown by plain ascending insertion.
  for (Int k = 0; k < 100; ++k) big = platform::insert(k * 7 % 101, std::to_string(k), big);
  EXPECT_EQ(render(platform::keys(align(big, M()))), render(platform::keys(big)));
  // A rebalanced or rebuilt tree could still list the same keys, so the key at the root of one
  // subtree is compared as well.
  EXPECT_EQ(align(big, M()).left().key(), big.left().key());
  EXPECT_EQ(align(M(), big).right().key(), big.right().key());
}

// The order is a type parameter of the map, so both the merge and the listing have to run from 3
// down to 1 here.
TEST(MapAlign, FollowsTheKeysOrdTable) {
  Map<Int, Int, Desc> a{{1, 10}, {3, 30}}, b{{2, 20}, {3, 31}};
  EXPECT_EQ(render(align(a, b)), "fromList [(3,These 30 31),(2,That 20),(1,This 10)]");
  // Only key 3 is in both maps, and its value is 3 + 30 + 31 = 64.
  EXPECT_EQ(render(izipWith([](Int k, Int x, Int y) { return k + x + y; }, a, b)), "fromList [(3,64)]");
}

TEST(IntMapAlign, Cases) {
  using M = IntMap<Int>;
  struct Case {
    M a, b;
    std::string aligned, zipped;
  };
  // Several rows pin down signed key order: INT64_MIN comes before 0 and INT64_MAX, and -3 comes
  // before -2 even when listed second.
  const Case cases[] = {
      {{}, {}, "fromList []", "fromList []"},
      {{{-5, 1}, {3, 2}},
       {{-5, 10}, {7, 20}},
       "fromList [(-5,These 1 10),(3,This 2),(7,That 20)]",
       "fromList [(-5,(1,10))]"},
      // single entries on either side keep the first map's value on the left
      {{{4, 1}}, {{-1, 9}, {4, 8}, {6, 7}}, "fromList [(-1,That 9),(4,These 1 8),(6,That 7)]", "fromList [(4,(1,8))]"},
      {{{-1, 9}, {4, 8}, {6, 7}}, {{4, 1}}, "fromList [(-1,This 9),(4,These 8 1),(6,This 7)]", "fromList [(4,(8,1))]"},
      {{{4, 1}}, {{4, 2}}, "fromList [(4,These 1 2)]", "fromList [(4,(1,2))]"},
      {{{INT64_MIN, 1}, {INT64_MAX, 2}},
       {{0, 3}},
       "fromList [(-9223372036854775808,This 1),(0,That 3),(9223372036854775807,This 2)]",
       "fromList []"},
      {{{2, 1}, {3, 1}}, {}, "fromList [(2,This 1),(3,This 1)]", "fromList []"},
      {{}, {{-2, 1}, {-3, 1}}, "fromList [(-3,That 1),(-2,That 1)]", "fromList []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aligned);
    auto al = align(c.a, c.b);
    EXPECT_EQ(render(al), c.aligned);
    EXPECT_TRUE(al.valid());
    EXPECT_EQ(render(zip(c.a, c.b)), c.zipped);
    // For the rows with an empty side, one half of the round trip has to come back as an empty
    // map.
    auto [l, r] = unalign(al);
    EXPECT_EQ(l.force(), c.a);
    EXPECT_EQ(r.force(), c.b);
  }
}

// Random keys from a small range, so that maps share some keys and not others.
std::vector<std::pair<Int, Int>> randomPairs(std::mt19937_64& rng, Int range) {
  // A count of zero is possible, so empty maps can turn up among the random inputs. Keys and
  // values share one range and may be negative.
  std::uniform_int_distribution<Int> n(0, 60), key(-range, range);
  std::vector<std::pair<Int, Int>> out;
  // Keys may repeat within a list. The two draws of a pair can be evaluated in either order, so
  // the data for one seed may differ between compilers; the checks hold for both.
  for (Int i = n(rng); i > 0; --i) out.emplace_back(key(rng), key(rng));
  return out;
}

template <class M>
std::map<Int, Int> toStd(const M& m) {
  // Copying into a std::map leaves only keys and values, so a comparison with the model ignores
  // how the tested map is built inside.
  std::map<Int, Int> out;
  for (auto [k, v] : m) out[k] = v;
  return out;
}

// Laws checked against a std::map model, for the two map types.
template <class M>
void mapLaws(M (*make)(const std::vector<std::pair<Int, Int>>&)) {
  // The fixed seed repeats the same rounds on each run, so a failing round number can be
  // reproduced.
  std::mt19937_64 rng(19);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Odd rounds draw from the 81 keys between -40 and 40, which makes shared and repeated keys
    // common. Even rounds draw from a range so wide that the two maps will hardly ever share one.
    auto pa = randomPairs(rng, round % 2 ? 40 : 1'000'000'000);
    auto pb = randomPairs(rng, round % 2 ? 40 : 1'000'000'000);
    // Here b takes the first half of a's pairs, so its keys are a subset of a's and an overlap
    // exists even with the wide range. With zero or one pair in pa, b is empty.
    if (round % 7 == 0) pb.assign(pa.begin(), pa.begin() + static_cast<long>(pa.size() / 2));
    M a = make(pa), b = make(pb);
    std::map<Int, Int> ma, mb;
    // The model is read from the finished maps and not from pa and pb, so it does not depend on
    // which of two equal keys fromList keeps.
    for (auto [k, v] : a) ma[k] = v;
    for (auto [k, v] : b) mb[k] = v;
    std::map<Int, Int> expectAlign, expectZip;
    // This repeats the arithmetic of code by hand: v = 5 with no partner gives 4999, and with
    // partner 7 gives 5007.
    for (auto [k, v] : ma) expectAlign[k] = v * 1000 + (mb.count(k) ? mb[k] : -1);
    // Keys found only in b have -1 on the left, so v = 5 gives -995.
    for (auto [k, v] : mb)
      if (!ma.count(k)) expectAlign[k] = -1000 + v;
    for (auto [k, v] : ma)
      if (mb.count(k)) expectZip[k] = v - mb[k];

    auto al = alignWith(code, a, b);
    EXPECT_TRUE(al.valid());
    EXPECT_EQ(toStd(al), expectAlign);
    // Subtraction is not symmetric, so a zip that swapped its two sides would show up here.
    auto zw = zipWith([](Int x, Int y) { return x - y; }, a, b);
    EXPECT_TRUE(zw.valid());
    EXPECT_EQ(toStd(zw), expectZip);
    // indexed = plain when the index is ignored; the index is the key
    EXPECT_EQ(ialignWith([](Int, const T& t) { return code(t); }, a, b), al);
    EXPECT_EQ(izipWith([](Int, Int x, Int y) { return x - y; }, a, b), zw);
    // The function returns the key it is given, so each stored value must equal the key it is
    // stored under.
    auto keyed = izipWith([](Int k, Int, Int) { return k; }, a, b);
    for (auto [k, v] : keyed) EXPECT_EQ(k, v);
    // unalign . align = id
    auto [l, r] = unalign(align(a, b));
    EXPECT_EQ(l.force(), a);
    EXPECT_EQ(r.force(), b);
    // unzip keeps every key in both results
    auto [u1, u2] = unzip(zip(a, b));
    // Each half of the unzip must match a zip that keeps just that side, in keys as well as
    // values.
    EXPECT_EQ(u1.force(), zipWith([](Int x, Int) { return x; }, a, b));
    EXPECT_EQ(u2.force(), zipWith([](Int, Int y) { return y; }, a, b));
    EXPECT_TRUE(u1.force().valid());
  }
}

TEST(KeyedLaws, Map) {
  // M has to be named, because it cannot be deduced from a lambda. The lambda captures nothing and
  // so converts to the function pointer that mapLaws takes.
  mapLaws<Map<Int, Int>>([](const std::vector<std::pair<Int, Int>>& ps) { return Map<Int, Int>::fromList(ps); });
}
TEST(KeyedLaws, IntMap) {
  mapLaws<IntMap<Int>>([](const std::vector<std::pair<Int, Int>>& ps) { return IntMap<Int>::fromList(ps); });
}

TEST(KeyedLaws, Seq) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<Int> len(0, 40);
  for (int round = 0; round < 200; ++round) {
    // The two lengths are drawn independently from 0 to 40, so empty inputs and either side being
    // longer can all occur.
    std::vector<Int> xs(static_cast<std::size_t>(len(rng))), ys(static_cast<std::size_t>(len(rng)));
    for (auto& x : xs) x = len(rng);
    for (auto& y : ys) y = len(rng);
    Seq<Int> a, b;
    for (Int x : xs) a = platform::snoc(a, Lazy<Int>(x));
    for (Int y : ys) b = platform::snoc(b, Lazy<Int>(y));
    auto al = platform::toVector(alignWith(code, a, b));
    ASSERT_EQ(al.size(), std::max(xs.size(), ys.size()));
    for (std::size_t i = 0; i < al.size(); ++i)
      EXPECT_EQ(al[i], (i < xs.size() ? xs[i] : -1) * 1000 + (i < ys.size() ? ys[i] : -1));
    // Elements are at most 40, so x * 100 + y stays below a million and index, left and right can
    // be read off one number: i = 2, x = 3, y = 4 gives 2000304.
    auto zp = platform::toVector(izipWith([](Int i, Int x, Int y) { return i * 1'000'000 + x * 100 + y; }, a, b));
    ASSERT_EQ(zp.size(), std::min(xs.size(), ys.size()));
    for (std::size_t i = 0; i < zp.size(); ++i) EXPECT_EQ(zp[i], static_cast<Int>(i) * 1'000'000 + xs[i] * 100 + ys[i]);
    auto [u1, u2] = unzip(zip(a, b));
    // What the zip cut off is gone, so each half is a prefix of its input, as long as the shorter
    // one.
    EXPECT_EQ(platform::toVector(u1), std::vector<Int>(xs.begin(), xs.begin() + static_cast<long>(zp.size())));
    EXPECT_EQ(platform::toVector(u2), std::vector<Int>(ys.begin(), ys.begin() + static_cast<long>(zp.size())));
  }
}

// Values that throw when evaluated: structure-only operations succeed; each combining
// function runs at most once per key, and only when its value is used.
TEST(KeyedDeferral, ValuesStayUnevaluated) {
  // One failing value stands in the containers below. Any operation that evaluated an element
  // while working on the structure would throw.
  auto bad = zwtest::throwing<Int>();
  Map<Int, Int> m = platform::insert(1, bad, platform::insert(2, bad, Map<Int, Int>()));
  Map<Int, Int> n = platform::insert(2, bad, platform::insert(3, bad, Map<Int, Int>()));
  IntMap<Int> im = platform::insert(1, bad, platform::insert(2, bad, IntMap<Int>()));
  IntMap<Int> in = platform::insert(2, bad, platform::insert(3, bad, IntMap<Int>()));
  Seq<Int> s = platform::snoc(platform::snoc(Seq<Int>(), bad), bad), t = platform::snoc(Seq<Int>(), bad);

  EXPECT_EQ(render(platform::keys(align(m, n))), "[1,2,3]");
  EXPECT_EQ(render(platform::keys(align(im, in))), "[1,2,3]");
  EXPECT_EQ(align(s, t).size(), 2);
  // Reading the constructor leaves the payloads alone. Key 1 is This (0), key 2 is These (2) and
  // key 3 is That (1).
  EXPECT_EQ(platform::fmap([](const T& t2) { return static_cast<Int>(t2.con()); }, align(im, in)),
            (IntMap<Int>{{1, 0}, {2, 2}, {3, 1}}));
  EXPECT_EQ(zip(m, n).size(), 1);
  EXPECT_EQ(zip(im, in).size(), 1);
  EXPECT_EQ(zip(s, t).size(), 1);
  // The failure is only put off: reading the entry at key 2 brings it out.
  EXPECT_THROW((void)platform::lookup(2, zip(im, in)), std::runtime_error);
  // unalign of These with failing payloads
  EXPECT_EQ(unalign(align(m, n)).first.force().size(), 2);
  EXPECT_EQ(unalign(align(im, in)).second.force().size(), 2);
  // unzip does not look at the pairs
  auto bp = zwtest::throwing<std::pair<Int, Int>>();
  // Here the pair itself fails, not its halves, so an unzip that split pairs while building would
  // throw.
  Map<Int, std::pair<Int, Int>> mp = platform::insert(5, bp, Map<Int, std::pair<Int, Int>>());
  IntMap<std::pair<Int, Int>> ip = platform::insert(5, bp, IntMap<std::pair<Int, Int>>());
  EXPECT_EQ(platform::keys(unzip(mp).second.force()), std::vector<Int>{5});
  EXPECT_EQ(platform::keys(unzip(ip).first.force()), std::vector<Int>{5});

  int calls = 0;
  auto counted = [&calls](const T& t2) {
    ++calls;
    return code(t2);
  };
  Map<Int, Int> a{{1, 1}, {2, 2}}, b{{2, 3}};
  IntMap<Int> ia{{1, 1}, {2, 2}}, ib{{2, 3}};
  auto ra = alignWith(counted, a, b);
  auto rb = alignWith(counted, ia, ib);
  auto rs = alignWith(counted, Seq<Int>{1, 2}, Seq<Int>{3});
  // Three results have been built, yet the function has not run.
  EXPECT_EQ(calls, 0);
  // The second pass reads the same entries again. Three calls in total, one for each container,
  // show that a computed value is kept. Key 2 gives 2 * 1000 + 3 = 2003, and position 1 has no
  // right side, so it gives 2000 - 1 = 1999.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(platform::lookup(2, ra), Int{2003});
    EXPECT_EQ(platform::lookup(2, rb), Int{2003});
    EXPECT_EQ(platform::index(rs, 1), Int{1999});
  }
  EXPECT_EQ(calls, 3);
  // unzipWith applies its function once per key for both halves
  calls = 0;
  auto split = [&calls](Int x) {
    ++calls;
    return std::make_pair(x, -x);
  };
  auto [p1, p2] = unzipWith(split, a);
  auto [q1, q2] = unzipWith(split, ia);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(render(p1.force()) + render(p2.force()), "fromList [(1,1),(2,2)]fromList [(1,-1),(2,-2)]");
  EXPECT_EQ(render(q1.force()) + render(q2.force()), "fromList [(1,1),(2,2)]fromList [(1,-1),(2,-2)]");
  // Two keys in each of two maps make four calls, although each call feeds both halves.
  EXPECT_EQ(calls, 4);
}

// Each part builds its inputs and drops them before the next, to keep the peak small. Under the
// sanitizer a million entries per map take several GB, so that build uses a tenth (the trees'
// depth differs by a few levels only).
TEST(KeyedScale, MillionPositions) {
  constexpr Int n = test_support::scaled(1'000'000);
  {
    Seq<Int> s1, s2;
    for (Int k = 0; k < n; ++k) {
      s1 = platform::snoc(s1, Lazy<Int>(k));
      // Only even k reach s2, so it has n / 2 elements and position n - 1 lies past its end, which
      // is why that entry is a This.
      if (k % 2 == 0) s2 = platform::snoc(s2, Lazy<Int>(k));
    }
    auto sa = align(s1, s2);
    EXPECT_EQ(sa.size(), n);
    EXPECT_EQ(platform::index(sa, n - 1).con(), platform::TheseCon::This);
    EXPECT_EQ(zip(s1, s2).size(), n / 2);
  }
  {
    Map<Int, Int> m1, m2;
    for (Int k = 0; k < n; ++k) {
      m1 = platform::insert(k, Lazy<Int>(k), m1);
      // The keys of m2 start at n / 2, so the maps share n / 2 up to n - 1. For n = 1,000,000 that
      // gives 1,500,000 aligned entries and 500,000 zipped ones.
      m2 = platform::insert(k + n / 2, Lazy<Int>(k), m2);
    }
    auto ma = alignWith(code, m1, m2);
    EXPECT_EQ(ma.size(), n + n / 2);
    EXPECT_TRUE(ma.valid());
    EXPECT_EQ(zip(m1, m2).size(), n / 2);
  }
  {
    IntMap<Int> i1, i2;
    for (Int k = 0; k < n; ++k) {
      i1 = platform::insert(k * 3, Lazy<Int>(k), i1);
      // Multiples of 3 meet multiples of 5 shifted down by n, so negative keys occur and the
      // overlap is irregular.
      i2 = platform::insert(k * 5 - n, Lazy<Int>(k), i2);
    }
    auto ia = align(i1, i2);
    // The overlap is measured by zip instead of worked out: keys in either map are the 2 * n
    // entries less those counted twice.
    EXPECT_EQ(ia.size(), 2 * n - zip(i1, i2).size());
    EXPECT_TRUE(ia.valid());
  }
}

}  // namespace

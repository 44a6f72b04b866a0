/*
 * Exercises the basic value types through small examples: deferred values, the lists built on
 * them, the text that show produces, and the fatal and I/O errors. The laziness tests count how
 * often a computation runs, so a repeated run shows up as a wrong count even when the value is
 * right. The list tests then rely on that sharing to reach far, infinite or failing elements. The
 * error tests compare both the structured fields and the final text, so a change of wording breaks
 * them as surely as a change of behaviour.
 */
#include <gtest/gtest.h>
#include <scale.hpp>

#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/integer.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"

using namespace platform;

TEST(Lazy, ComputesOnceAndShares) {
  int runs = 0;
  auto l = Lazy<std::string>::defer([&] {
    ++runs;
    return std::string("x");
  });
  // The copy is taken before anything is forced, so it shares the pending computation. Forcing l
  // therefore also makes copy evaluated, and reading copy does not run the lambda again.
  Lazy<std::string> copy = l;
  EXPECT_FALSE(copy.isEvaluated());
  EXPECT_EQ(*l, "x");
  EXPECT_EQ(*copy, "x");
  EXPECT_TRUE(copy.isEvaluated());
  EXPECT_EQ(runs, 1);
  // A plain value becomes a Lazy that is already evaluated, with nothing left to run.
  Lazy<int> r = 5;
  EXPECT_TRUE(r.isEvaluated());
  EXPECT_EQ(*r, 5);
}

TEST(Lazy, KeepsTheException) {
  int runs = 0;
  // The return type is spelled out because the body only throws, and would otherwise be deduced as
  // void.
  auto l = defer([&]() -> int {
    ++runs;
    throw std::runtime_error("boom");
  });
  // The first force runs the lambda and keeps its exception; the next two rethrow it, so runs
  // stays at 1.
  for (int i = 0; i < 3; ++i) EXPECT_THROW(l.force(), std::runtime_error);
  EXPECT_EQ(runs, 1);
}

TEST(Lazy, ManyThreadsOneComputation) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> runs{0};
    auto l = Lazy<long>::defer([&] {
      ++runs;
      // Yielding in the middle of the computation gives the other threads a chance to arrive while
      // it is unfinished, which is when a second run could start.
      std::this_thread::yield();
      return 42L;
    });
    std::vector<std::thread> ts;
    std::atomic<long> sum{0};
    // Each thread holds its own copy of l but shares the counters by reference, so all must be
    // joined before the round ends and the counters are destroyed.
    for (int i = 0; i < 16; ++i) ts.emplace_back([&, l] { sum += l.force(); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sum.load(), 16 * 42L);
  }
}

TEST(Lazy, SelfDependencyIsAnError) {
  // The computation refers to its own holder through a weak_ptr. A shared_ptr would form a cycle,
  // the value owning the lambda and the lambda owning the value, and neither would be freed.
  std::shared_ptr<Lazy<int>> self = std::make_shared<Lazy<int>>(0);
  *self = Lazy<int>::defer([w = std::weak_ptr<Lazy<int>>(self)] { return w.lock()->force() + 1; });
  EXPECT_THROW(self->force(), FatalError);
}

TEST(List, BasicOperations) {
  List<Int> xs{1, 2, 3, 4, 5};
  EXPECT_EQ(length(xs), 5);
  EXPECT_EQ(index(xs, 2), 3);
  EXPECT_THROW(static_cast<void>(index(xs, 5)), FatalError);
  EXPECT_THROW(static_cast<void>(index(xs, -1)), FatalError);
  EXPECT_EQ(toVector(take(2, xs)), (std::vector<Int>{1, 2}));
  EXPECT_EQ(toVector(drop(3, xs)), (std::vector<Int>{4, 5}));
  EXPECT_EQ(toVector(map([](Int x) { return x * 10; }, xs)), (std::vector<Int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(toVector(filter([](Int x) { return x % 2 == 1; }, xs)), (std::vector<Int>{1, 3, 5}));
  EXPECT_EQ(toVector(append(xs, List<Int>{6})), (std::vector<Int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(toVector(reverse(xs)), (std::vector<Int>{5, 4, 3, 2, 1}));
  // The order of subtraction shows the fold's direction: ((((0-1)-2)-3)-4)-5 is -15, while nesting
  // to the right would give 3.
  EXPECT_EQ(foldl_([](Int a, Int b) { return a - b; }, Int{0}, xs), -15);
  // zip ends with the shorter list, so 3, 4 and 5 have no partner and are dropped.
  EXPECT_EQ(show(zip(xs, List<std::string>{"a", "b"})), "[(1,\"a\"),(2,\"b\")]");
  EXPECT_EQ(show(concat(List<List<Int>>{List<Int>{}, List<Int>{1}, List<Int>{}, List<Int>{2, 3}})), "[1,2,3]");
  EXPECT_TRUE(xs == fromVector(std::vector<Int>{1, 2, 3, 4, 5}));
  // Comparison is lexicographic, and a list that is a proper prefix of another comes before it.
  EXPECT_TRUE((List<Int>{1, 2} < List<Int>{1, 2, 0}));
  EXPECT_THROW(List<Int>().head(), FatalError);
}

TEST(List, InfiniteAndLazy) {
  auto nats = iterate<Int>([](Int x) { return x + 1; }, Int{0});
  EXPECT_EQ(show(take(5, nats)), "[0,1,2,3,4]");
  EXPECT_EQ(show(take(3, repeat<Int>(7))), "[7,7,7]");
  // The fold's rest is deferred: a fold that stops early terminates on an infinite list.
  Int firstBig =
      foldr<Int, Int>([](const Int& x, const Lazy<Int>& rest) { return x > 10 ? x : rest.force(); }, Int{-1}, nats);
  // Elements 0 to 10 each ask for the rest, and 11 is the first to return itself, so the seed -1
  // is never reached.
  EXPECT_EQ(firstBig, 11);
  // Elements are not computed unless used.
  auto xs = map(
      [](Int x) -> Int {
        // Only a reader of position 1 meets this exception: length counts cells without computing
        // them, and position 2 is computed independently of its neighbour.
        if (x == 2) throw std::runtime_error("2");
        return x;
      },
      List<Int>{1, 2, 3});
  EXPECT_EQ(length(xs), 3);
  EXPECT_EQ(index(xs, 2), 3);
  EXPECT_THROW(static_cast<void>(index(xs, 1)), std::runtime_error);
}

// Asking for a far element of iterate first computes the ones before it without nesting, each
// once; the elements are shared with a later walk in order.
TEST(List, IterateFarElementFirst) {
  auto calls = std::make_shared<Int>(0);
  auto xs = iterate<Int>(
      [calls](Int x) {
        ++*calls;
        return x + 3;
      },
      Int{1});
  const Int far = test_support::scaled(1000000);
  EXPECT_EQ(index(xs, far), 3 * far + 1);
  // Element k is 3k + 1 and element 0 is the seed, so reaching element far takes exactly far
  // calls. The later reads add none.
  EXPECT_EQ(*calls, far);
  EXPECT_EQ(index(xs, far - 1), 3 * far - 2);
  EXPECT_EQ(show(take(4, xs)), "[1,4,7,10]");
  EXPECT_EQ(*calls, far);
  // A failing step fails every later element, which is still computed at most once.
  auto ys = iterate<Int>(
      [](Int x) {
        if (x == 5) throw std::runtime_error("five");
        return x + 1;
      },
      Int{0});
  EXPECT_THROW(static_cast<void>(index(ys, 200000)), std::runtime_error);
  // The elements before the failure stay usable. Element 5 is the result of the step on 4; it is
  // the step on 5, needed for element 6, that throws.
  EXPECT_EQ(index(ys, 5), 5);
  EXPECT_THROW(static_cast<void>(index(ys, 6)), std::runtime_error);
}

TEST(List, TenMillionCellsNeitherOverflowNorLeak) {
  {
    const Int n = test_support::scaled(10'000'000);
    List<Int> xs = enumFromTo(1, n);
    EXPECT_EQ(length(xs), n);
    // The product is formed before halving and is about 10^14 for ten million, so Int must be
    // wider than 32 bits.
    EXPECT_EQ(foldl_([](Int a, Int b) { return a + b; }, Int{0}, xs), n * (n + 1) / 2);
  }  // destroyed here, in a loop
  {
    auto r = repeat<std::string>(std::string("same"));
    Int n = 0;
    for (const auto& s : take(1'000'000, r)) n += static_cast<Int>(s.size());
    EXPECT_EQ(n, 4'000'000);
  }
}

TEST(Show, PlatformForms) {
  EXPECT_EQ(show(Int{-3}), "-3");
  // A negative number gets parentheses when it is an argument of a constructor, but not when shown
  // alone.
  EXPECT_EQ(show(std::optional<Int>(-3)), "Just (-3)");
  EXPECT_EQ(show(std::optional<Int>(3)), "Just 3");
  EXPECT_EQ(show(std::optional<Int>()), "Nothing");
  EXPECT_EQ(show(std::optional<std::optional<Int>>(std::optional<Int>(1))), "Just (Just 1)");
  EXPECT_EQ(show(true), "True");
  EXPECT_EQ(show(unit), "()");
  EXPECT_EQ(show(std::make_tuple(Int{1}, std::string("a"), U'x')), "(1,\"a\",'x')");
  EXPECT_EQ(show(Integer("-123456789012345678901234567890")), "-123456789012345678901234567890");
  std::string s;
  showsPrec(7, Integer(-5), s);
  EXPECT_EQ(s, "(-5)");
  // Control bytes and 0xff, which cannot occur in UTF-8, become hex escapes, while the valid
  // sequence for é passes through unchanged.
  EXPECT_EQ(show(std::string("a\"b\\c\n\x01\x7f\xff é")), "\"a\\\"b\\\\c\\n\\x01\\x7f\\xff é\"");
  EXPECT_EQ(show(char32_t{'\''}), "'\\''");
  EXPECT_EQ(show(char32_t{'"'}), "'\"'");
  EXPECT_EQ(show(List<char32_t>{U'h', U'i'}), "\"hi\"");
  EXPECT_EQ(show(Either<Int, std::string>::Left(-1)), "Left (-1)");
}

// Plain notation covers magnitudes from 0.1 up to but not including 10^7; outside that range an
// exponent is used, zero excepted. Thus 9999999.0 is written out but 1e7 becomes 1.0e7.
TEST(Show, Doubles) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {0.01, "1.0e-2"},
      {1e7, "1.0e7"},
      {9999999.0, "9999999.0"},
      {123.456, "123.456"},
      {1.5e300, "1.5e300"},
      {5e-324, "5.0e-324"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {0.3, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.x), c.text);
  EXPECT_EQ(show(std::optional<double>(-2.5)), "Just (-2.5)");
  // The digits are chosen at float precision. Widening to double first would expose digits such as
  // 0.10000000149.
  EXPECT_EQ(show(0.1f), "0.1");
  EXPECT_EQ(show(16777216.0f), "1.6777216e7");
}

TEST(Errors, FatalErrorText) {
  FatalError plain("foldr1: empty structure");
  EXPECT_STREQ(plain.what(), "foldr1: empty structure");
  try {
    error("boom", SrcLoc{"pkg-0.1.0", "A.B", "src/A/B", 10, 3, 10, 8});
  } catch (const FatalError& e) {
    // ASSERT rather than EXPECT, since the lines below dereference the call site.
    ASSERT_TRUE(e.callSite());
    EXPECT_EQ(e.callSite()->function, "error");
    EXPECT_EQ(e.callSite()->loc.startLine, 10);
    EXPECT_EQ(e.callSite()->loc, (SrcLoc{"pkg-0.1.0", "A.B", "src/A/B", 10, 3, 10, 8}));
    EXPECT_EQ(e.message(), "boom");
    EXPECT_STREQ(e.what(), "boom\n  at src/A/B:10:3 in pkg-0.1.0 (A.B)");
  }
  IOError io = IOError::fromErrno(ENOENT, "openFile", "/nope");
  EXPECT_TRUE(io.isDoesNotExist());
  EXPECT_STREQ(io.what(), "/nope: openFile: does not exist (No such file or directory)");
  EXPECT_EQ(IOError::fromErrno(EEXIST, "mkdir", "x").kind(), IOErrorKind::AlreadyExists);
  EXPECT_EQ(IOError::fromErrno(EACCES, "open", "x").kind(), IOErrorKind::PermissionDenied);
}

TEST(Errors, SelfDependentValue) {
  // The lambda captures self by reference so that it sees the deferred value assigned next. A
  // captured copy would still hold the ready 0 and yield 1.
  Lazy<Int> self = 0;
  self = Lazy<Int>::defer([&self] { return *self + 1; });
  try {
    (void)*self;
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "a deferred value depends on itself");
    EXPECT_FALSE(e.callSite());
  }
}

// An IOError is a std::system_error whose code is the errno, or the errno of its kind.
TEST(Errors, IOErrorIsASystemError) {
  // Catching by the base class is itself part of the check: an error not derived from
  // std::system_error would escape this helper.
  auto code = [](auto raise) -> std::error_code {
    try {
      raise();
    } catch (const std::system_error& e) {
      return e.code();
    }
    return {};
  };
  std::error_code missing = code([] { throw IOError::fromErrno(ENOENT, "openFile", "/nope"); });
  EXPECT_EQ(missing.value(), ENOENT);
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(code([] { throw IOError::fromErrno(EACCES, "open", "x"); }), std::errc::permission_denied);
  // The errno passed is 0, so the code has to come from the kind.
  EXPECT_EQ(code([] { throw IOError(IOErrorKind::InvalidArgument, "openTempFile", "a/b", 0, "bad"); }),
            std::errc::invalid_argument);
  // End of file has no matching errno, so the code's value stays 0.
  EXPECT_EQ(code([] { throw IOError(IOErrorKind::EndOfFile, "hGetLine", "<stdin>", 0, "end of file"); }).value(), 0);

  try {
    throw IOError::fromErrno(EEXIST, "createDirectory", "/tmp/x");
  } catch (const std::system_error& e) {
    // Catching by reference keeps the dynamic type, so the fields particular to IOError can still
    // be reached from the base.
    auto* io = dynamic_cast<const IOError*>(&e);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->kind(), IOErrorKind::AlreadyExists);
    EXPECT_EQ(io->operation(), "createDirectory");
    EXPECT_EQ(io->path(), "/tmp/x");
    EXPECT_STREQ(e.what(), "/tmp/x: createDirectory: already exists (File exists)");
  }
}

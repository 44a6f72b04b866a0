// Layouts at the edges: no room left at a union, documents whose widths do not only grow,
// deep nesting of fit tests, deep documents let go, and long documents written as they come.
#include <gtest/gtest.h>
#include <scale.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "platform/detail/sanitizers.hpp"
#include "platform/handle.hpp"

using namespace quillon_test;
using platform::Int;

namespace {

Doc t(const char* s) { return text(s); }

// A document that counts how often it is computed.
Doc counted(std::atomic<int>& n, Doc d) {
  return Doc::defer([&n, d] {
    ++n;
    return d;
  });
}

}  // namespace

// With no room left on the line, a union takes its second alternative without computing any
// part of its first.
TEST(NoRoom, UnionDoesNotComputeItsRejectedAlternative) {
  Doc throws = column([](Int) -> Doc { throw std::runtime_error("the first alternative was computed"); });
  struct Case {
    Doc d;
    float ribbon;
    Int width;
    std::string expected;
  } cases[] = {
      {Doc::Cat(t("abcdef"), Doc::Union(throws, t("ok"))), 1.0f, 5, "abcdefok"},
      {Doc::Cat(t("a"), Doc::Union(throws, t("b"))), 0.0f, 80, "ab"},
      {Doc::Cat(t("a"), Doc::Union(throws, t("b"))), 1.0f, 0, "ab"},
      {Doc::Cat(t("a"), Doc::Union(Doc::Cat(t("x"), throws), t("b"))), 1.0f, -3, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayS(renderPretty(c.ribbon, c.width, c.d)), c.expected);
    EXPECT_EQ(displayS(renderSmart(c.ribbon, c.width, c.d)), c.expected);
  }
  // A rejected alternative made of many deferred empty documents: none of them is computed.
  std::atomic<int> forced{0};
  std::vector<Doc> empties;
  for (int j = 0; j < 1000; ++j) empties.push_back(counted(forced, empty()));
  Doc d = Doc::Cat(t("abcdef"), Doc::Union(hcat(empties), t("ok")));
  EXPECT_EQ(displayS(renderPretty(1.0f, 5, d)), "abcdefok");
  EXPECT_EQ(displayS(renderSmart(1.0f, 5, d)), "abcdefok");
  EXPECT_EQ(forced.load(), 0);
}

TEST(NoRoom, FitTestsDecideBeforeTheFirstElement) {
  for (FitTest fits : {FitTest(fits1), FitTest(fitsR)}) {
    std::atomic<int> forced{0};
    SimpleDoc s = SimpleDoc::defer([&forced] {
      ++forced;
      return SimpleDoc::SEmpty().ptr();
    });
    EXPECT_FALSE(fits(80, 0, -1, s));
    EXPECT_EQ(forced.load(), 0);
    EXPECT_TRUE(fits(80, 0, 0, s));
    EXPECT_EQ(forced.load(), 1);
  }
}

// What one layout measured must not change how another lays the same document out, also
// when the room does not shrink steadily (a Text of negative length).
TEST(SameDocument, LaysOutTheSameWayWhateverWasRenderedBefore) {
  auto make = [] { return group(indent(5, Doc::Union(Doc::Text(-2, "a"), empty()))); };
  const std::string fresh = displayS(renderPretty(0.5f, 7, make()));
  EXPECT_EQ(fresh, "     ");
  Doc d = make();
  EXPECT_EQ(displayS(renderPretty(1.0f, 7, d)), "     a");
  EXPECT_EQ(displayS(renderPretty(0.5f, 7, d)), fresh);
  // One shared part and two copies of it lay out alike.
  Doc shared = make();
  std::string withShared = displayS(renderPretty(0.5f, 7, vsep({shared, Doc::Cat(t("xxx"), shared)})));
  std::string withCopies = displayS(renderPretty(0.5f, 7, vsep({make(), Doc::Cat(t("xxx"), make())})));
  EXPECT_EQ(withShared, withCopies);
  for (float ribbon : {0.5f, 1.0f}) {
    Doc s = make();
    Doc v = vsep({s, Doc::Cat(t("xxx"), s), Doc::Cat(t("x"), s)});
    std::string first = describe(renderPretty(ribbon, 7, v));
    EXPECT_EQ(describe(renderPretty(ribbon, 7, v)), first);
    EXPECT_EQ(describe(renderPretty(ribbon, 7, vsep({make(), Doc::Cat(t("xxx"), make()), Doc::Cat(t("x"), make())}))),
              first);
  }
}

// Unions inside other unions' look-ahead, a million deep: decided without nesting calls.
TEST(DeepFitTests, MillionUnionsInOneLookAhead) {
  constexpr Int n = test_support::scaled(1000000);
  std::vector<Doc> words(n, t("w"));
  std::string spaced;
  spaced.reserve(2 * n);
  for (Int j = 0; j < n; ++j) spaced += j ? " w" : "w";

  EXPECT_EQ(displayS(renderPretty(1.0f, 1000000000, fillSep(words))), spaced);
  EXPECT_EQ(displayS(renderSmart(1.0f, 1000000000, fillSep(words))), spaced);

  std::vector<Doc> pairs(n, group(catLine(t("a"), t("b"))));
  std::string flatPairs;
  flatPairs.reserve(4 * n);
  for (Int j = 0; j < n; ++j) flatPairs += j ? " a b" : "a b";
  EXPECT_EQ(displayS(renderPretty(1.0f, 1000000000, hsep(pairs))), flatPairs);
  EXPECT_EQ(displayS(renderSmart(1.0f, 1000000000, hsep(pairs))), flatPairs);
  std::string narrow = displayS(renderPretty(0.4f, 80, hsep(pairs)));
  EXPECT_EQ(displayS(renderSmart(0.4f, 80, hsep(pairs))), narrow);
  EXPECT_EQ(narrow.size(), flatPairs.size());
  EXPECT_EQ(narrow.substr(0, 32), "a b a b a b a b a b a b a b a\nb ");

  std::vector<Doc> empties(n, empty());
  EXPECT_EQ(displayS(renderPretty(0.4f, 80, fillCat(empties))), "");
  std::vector<Doc> breaks(n, softbreak());
  EXPECT_EQ(displayS(renderPretty(0.4f, 80, hcat(breaks))), "");

  // Each union's first alternative holds the next union.
  Doc nested = t("x");
  for (Int j = 0; j < n; ++j) nested = Doc::Union(std::move(nested), t("y"));
  EXPECT_EQ(displayS(renderPretty(0.4f, 80, nested)), "x");
  EXPECT_EQ(displayS(renderSmart(0.4f, 80, nested)), "x");
  Doc tooWide = t("0123456789");
  for (Int j = 0; j < n; ++j) tooWide = Doc::Union(std::move(tooWide), j == n / 2 ? t("fits") : t("0123456789"));
  EXPECT_EQ(displayS(renderPretty(1.0f, 5, tooWide)), "fits");
  EXPECT_EQ(displayS(renderSmart(1.0f, 5, tooWide)), "fits");
}

// Documents hundreds of thousands of levels deep are let go in a loop, rendered or not.
TEST(DeepDocuments, FreedWithoutRecursion) {
  constexpr Int n = 300000;
  for (bool rendered : {false, true}) {
    Doc flat = catLine(t("a"), catLine(t("b"), group(catLine(t("c"), t("d")))));
    for (Int j = 0; j < n; ++j) flat = flatten(flat);
    if (rendered) {
      EXPECT_EQ(displayS(renderPretty(0.4f, 80, flat)), "a b c d");
    }

    Doc columns = t("x");
    for (Int j = 0; j < n; ++j) columns = column([inner = std::move(columns)](Int) { return inner; });
    if (rendered) {
      EXPECT_EQ(displayS(renderPretty(0.4f, 80, columns)), "x");
    }

    Doc deferred = t("y");
    for (Int j = 0; j < n; ++j) deferred = Doc::defer([inner = std::move(deferred)] { return inner; });
    if (rendered) {
      EXPECT_EQ(displayS(renderPretty(0.4f, 80, deferred)), "y");
      EXPECT_EQ(describe(deferred), "Text 1 \"y\"");
    }

    Doc widths = t("z");
    for (Int j = 0; j < n; ++j)
      widths = Text::PrettyPrint::ANSI::Quillon::columns(
          [inner = std::move(widths)](platform::Maybe<Int>) { return inner; });
    if (rendered) {
      EXPECT_EQ(displayS(renderCompact(widths)), "z");
    }
  }
}

namespace {

// n lines, each computed only when the layout reaches it: a group, a style and a line break.
Doc linesFrom(Int j, Int n) {
  return Doc::defer([j, n]() -> Doc {
    if (j == n) return empty();
    Doc entry = group(catLine(t("entry"), bold(text(std::to_string(j)))));
    return Doc::Cat(std::move(entry), Doc::Cat(hardline(), linesFrom(j + 1, n)));
  });
}

long statusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, len) == 0) kb = std::atol(line + len + 1);
  std::fclose(f);
  return kb;
}

struct Peak {
  long peakKb = -1;    // the peak resident size of the process that wrote the document
  long growthKb = -1;  // how far that peak rose above its size before writing
};

// Writes linesFrom(0, n) to /dev/null with displayIO in a child process and reports its memory.
Peak writeInChild(Int n) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long before = statusKb("VmRSS:");
    platform::Handle h = platform::Handle::openFile("/dev/null", platform::IOMode::WriteMode);
    displayIO(h, renderPretty(0.4f, 80, linesFrom(0, n)));
    h.close();
    Peak p{statusKb("VmHWM:"), statusKb("VmHWM:") - before};
    ssize_t w = ::write(fds[1], &p, sizeof p);
    ::_exit(w == static_cast<ssize_t>(sizeof p) ? 0 : 1);
  }
  ::close(fds[1]);
  Peak p;
  ssize_t r = ::read(fds[0], &p, sizeof p);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (r != static_cast<ssize_t>(sizeof p) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return p;
}

}  // namespace

// The layout lets go of what it has passed: writing a long document produced on demand takes
// about as much memory as writing a short one.
TEST(LongDocuments, WrittenWithoutHoldingThemWhole) {
  EXPECT_EQ(displayS(renderPretty(0.4f, 80, linesFrom(0, 3))),
            "entry \x1b[1m0\x1b[0m\nentry \x1b[1m1\x1b[0m\nentry \x1b[1m2\x1b[0m\n");
  Peak small = writeInChild(test_support::scaled(100000));
  Peak large = writeInChild(test_support::scaled(1000000));
  ASSERT_GT(small.peakKb, 0);
  ASSERT_GT(large.peakKb, 0);
#if PLATFORM_ASAN
  // The sanitizer holds freed memory back for a while: sizes say nothing here.
#else
  EXPECT_LE(large.peakKb, 2 * small.peakKb) << small.peakKb << " KB against " << large.peakKb << " KB";
  EXPECT_LE(large.growthKb, 2 * std::max(small.growthKb, 8192L))
      << small.growthKb << " KB against " << large.growthKb << " KB";
#endif
}

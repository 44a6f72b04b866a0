// Large and deep documents (a million elements in the plain build): layout, output and
// destruction work in loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.hpp"
#include "platform/handle.hpp"
#include "scale.hpp"

using namespace quillon_test;
using platform::Int;

namespace {

constexpr Int kMillion = test_support::scaled(1000000);
constexpr Int kDeep = test_support::scaled(100000);

// Counts the elements of a stream while holding its head, so the whole stream stays alive.
std::size_t countElements(const SimpleDoc& s) {
  std::size_t n = 0;
  SNodePtr cur = s.ptr();
  while (cur->kind != SimpleDocKind::SEmpty && cur->kind != SimpleDocKind::SFail) {
    ++n;
    SNodePtr next = cur->rest.ptr();
    cur = std::move(next);
  }
  return n;
}

}  // namespace

TEST(Scale, MillionConcatenatedTexts) {
  std::vector<Doc> ds;
  ds.reserve(kMillion);
  for (Int i = 0; i < kMillion; ++i) ds.push_back(text(i % 2 ? "ab" : "c"));
  Doc d = hcat(ds);
  ds.clear();
  std::string out = render(d);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(kMillion / 2 * 3));
  EXPECT_EQ(out.substr(0, 6), "cabcab");
  // Left-nested concatenation grows the work list instead.
  Doc left = empty();
  for (Int i = 0; i < kMillion; ++i) left = Doc::Cat(std::move(left), char_(U'x'));
  SimpleDoc s = renderPretty(0.4f, 80, left);
  EXPECT_EQ(countElements(s), static_cast<std::size_t>(kMillion));
}

TEST(Scale, MillionLinesJoinedByVsep) {
  std::vector<Doc> ds;
  ds.reserve(kMillion);
  for (Int i = 0; i < kMillion; ++i) ds.push_back(text("line"));
  Doc d = nest(2, vsep(ds));
  ds.clear();
  std::string out = render(d);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(4 * kMillion + 3 * (kMillion - 1)));
  EXPECT_EQ(out.substr(0, 14), "line\n  line\n  ");
  // The same as a group: too wide to be flat, so it breaks, and the fit test stops early.
  EXPECT_EQ(render(group(d)), out);
  EXPECT_EQ(displayS(renderCompact(d)).size(), static_cast<std::size_t>(5 * kMillion - 1));
  // Written to a handle, element by element.
  platform::Handle h = platform::Handle::openFile("/dev/null", platform::IOMode::WriteMode);
  hPutDoc(h, d);
  h.close();
}

TEST(Scale, DeepStyles) {
  Doc d = text("core");
  for (Int i = 0; i < kDeep; ++i) d = i % 2 ? red(d) : bold(d);
  std::string out = render(d);
  EXPECT_NE(out.find("core"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
  EXPECT_EQ(render(plain(d)), "core");
  SimpleDoc s = renderSmart(0.4f, 80, d);
  EXPECT_EQ(countElements(s), static_cast<std::size_t>(2 * kDeep + 1));
}

TEST(Scale, DeepGroups) {
  Doc d = text("x");
  for (Int i = 0; i < kDeep; ++i) d = group(d);
  EXPECT_EQ(render(d), "x");
  EXPECT_EQ(describe(flatten(d)), "Text 1 \"x\"");
  Doc h = hardline();
  for (Int i = 0; i < kDeep; ++i) h = group(h);
  EXPECT_EQ(render(h), "\n");
}

TEST(Scale, DeeplyNestedGroupsBreakLevelByLevel) {
  // Each level: a word, then the next level on its own line; the indentation alternates, so
  // the output stays linear in the depth.
  Doc d = text("end");
  for (Int i = 0; i < kDeep; ++i) d = group(Doc::Cat(text("word-of-level"), nest(i % 2 ? 1 : -1, catLine(empty(), d))));
  std::string pretty1 = render(d);
  EXPECT_EQ(pretty1, renderS(d));
  EXPECT_EQ(pretty1.substr(pretty1.size() - 3), "end");
  // Only the innermost levels fit on one line (the ribbon allows 32 characters).
  EXPECT_NE(pretty1.find("\nword-of-level word-of-level end"), std::string::npos);
  EXPECT_EQ(pretty1.substr(0, 29), "word-of-level\n word-of-level\n");
  EXPECT_GT(pretty1.size(), static_cast<std::size_t>(14 * kDeep));
  EXPECT_LT(pretty1.size(), static_cast<std::size_t>(16 * kDeep));
}

TEST(Scale, DeeplyNestedLists) {
  // [a,[a,[a,...]]] with every level a union; the layout breaks all but the innermost levels.
  Doc d = text("z");
  for (Int i = 0; i < kDeep; ++i) d = list({text("a"), d});
  SimpleDoc s = renderPretty(1.0f, 80, d);
  std::size_t n = 0;
  std::size_t lines = 0;
  for (SNodePtr cur = s.ptr(); cur->kind != SimpleDocKind::SEmpty; cur = SNodePtr(cur->rest.ptr())) {
    ++n;
    if (cur->kind == SimpleDocKind::SLine) ++lines;
    ASSERT_NE(cur->kind, SimpleDocKind::SFail);
  }
  EXPECT_GT(n, static_cast<std::size_t>(3 * kDeep));
  EXPECT_GT(lines, static_cast<std::size_t>(kDeep - 40));
}

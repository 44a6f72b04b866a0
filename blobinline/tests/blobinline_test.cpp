/*
 * Checks the byte layout of a dummy space (marker, 20-byte length field, reserved bytes) from
 * generation through injection to reading back, and then the build-time embedding functions and
 * the project-root search. Expressions are printed to text plus a list of literal byte blobs, so a
 * test can compare the code a generator emits and also pass the emitted bytes to the run-time
 * reader. Tests that touch files work in a scratch directory, and the embedding calls need a
 * Context made current by a ContextScope. Failures are compared by message and, in several tests,
 * by the exact source position they report.
 */
#include <gtest/gtest.h>
#include <Data/BlobInline.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include "test_support.hpp"

#include <filesystem>
#include <fstream>
#include <platform/error.hpp>
#include <sstream>

using namespace Data::BlobInline;
using platform::FatalError;
using platform::IOError;
using platform::codegen::Context;
using platform::codegen::ContextScope;
using platform::codegen::Lit;
using platform::codegen::Name;
using platform::codegen::Printer;
namespace fs = std::filesystem;

namespace {

// Takes a view, so the length comes from the argument: a std::string keeps its embedded NULs,
// while a plain literal stops at its first one. Tests with binary data therefore build a
// std::string with an explicit length.
ByteString bs(std::string_view s) { return ByteString::copy(s); }

// The filler is the digit character '0', not a NUL byte. Length padding and unused payload space
// are both made of it.
std::string zeros(std::size_t n) { return std::string(n, '0'); }

// A fresh dummy space as the generator lays it out, after its marker.
std::string field(const std::string& digits) { return zeros(20 - digits.size()) + digits; }

struct TempDir : test_support::ScratchDir {
  TempDir() : ScratchDir("blobinline-test") {}
};

// Creates missing parent directories first, so tests can write nested trees in one call. The
// temporary stream is closed at the end of its statement, so the bytes are on file before the next
// line reads them.
void writeFile(const std::string& path, std::string_view data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened yields an
// empty string rather than an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f and hands back a copy of the FatalError it throws, so the caller can examine message and
// call site afterwards. Exceptions of other types pass through and fail the test.
template <class F>
FatalError fatal(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a placeholder error is
  // still returned; its message "none" makes the caller's message checks fail as well.
  ADD_FAILURE() << "no fatal error";
  return FatalError("none");
}

// Builds an expected call site that starts and ends on the same line. The spans used below are
// five columns wide, such as 19 to 24, which is the length of the reported function name "error".
platform::SrcLoc loc(int line, int c0, int c1) {
  return platform::SrcLoc{"blobinline-0.1.0", "Data.BlobInline", "./Data/BlobInline", line, c0, line, c1};
}

// The literal bytes of a generated dummy space and its printed expression.
struct Printed {
  std::string text;
  // The literals that the text mentions only by name, such as P0; the index after the prefix is
  // the position here.
  std::vector<platform::codegen::Blob> blobs;
};
// The expression has to be printed before blobs() is read, because printing is what collects the
// literals. A new Printer for each call makes the numbering start again at P0.
Printed print(const Exp& e) {
  Printer p("P");
  std::string text = p.expression(e);
  return {text, p.blobs()};
}

}  // namespace

// ---- the dummy space ------------------------------------------------------------------------

TEST(DummySpace, LiteralAndExpression) {
  // The literal's length is 2 for "bq", plus the postfix, plus 20 for the length field, plus the
  // reserved size. For "second" and 3 that is 2 + 6 + 20 + 3 = 31, and the drop count is the
  // marker alone, 2 + 6 = 8.
  struct Case {
    std::string postfix;
    Int size;
    std::string literal;
    std::string expression;
  } cases[] = {
      {"KZ", 0, "bqKZ" + zeros(20),
       "::Data::BlobInline::getInner(::platform::codegen::drop(4, ::platform::codegen::runAtOnce("
       "::platform::codegen::packFromAddress(24, P0))))"},
      {"KZ", 5, "bqKZ" + zeros(19) + "5" + zeros(5),
       "::Data::BlobInline::getInner(::platform::codegen::drop(4, ::platform::codegen::runAtOnce("
       "::platform::codegen::packFromAddress(29, P0))))"},
      {"", 12, "bq" + field("12") + zeros(12),
       "::Data::BlobInline::getInner(::platform::codegen::drop(2, ::platform::codegen::runAtOnce("
       "::platform::codegen::packFromAddress(34, P0))))"},
      {"second", 3, "bqsecond" + field("3") + "000",
       "::Data::BlobInline::getInner(::platform::codegen::drop(8, ::platform::codegen::runAtOnce("
       "::platform::codegen::packFromAddress(31, P0))))"},
  };
  for (const Case& c : cases) {
    Printed p = print(dummySpaceWith(bs(c.postfix), c.size));
    EXPECT_EQ(p.text, c.expression) << c.postfix << " " << c.size;
    ASSERT_EQ(p.blobs.size(), 1u);
    EXPECT_EQ(p.blobs[0].bytes.toString(), c.literal);
    // What the running program sees: the bytes after the marker, through getInner.
    EXPECT_EQ(getInner(p.blobs[0].bytes.drop(2 + c.postfix.size())).toString(),
              zeros(static_cast<std::size_t>(c.size)));
  }
  // The form without a postfix argument must use the marker "bqKZ", which is also the one inject()
  // looks for.
  EXPECT_EQ(print(dummySpace(5)).blobs[0].bytes.toString(), "bqKZ" + field("5") + zeros(5));
}

TEST(DummySpace, TreeShape) {
  Exp e = dummySpace(1);
  using platform::codegen::appE;
  // The tree carries the literal itself where printed text shows just P0. The length 25 is 4
  // marker bytes, 20 field bytes and 1 reserved byte.
  Exp expected = Exp::AppE(Exp::VarE(Name{"Data::BlobInline", "getInner"}),
                           appE(Exp::VarE(Name{"platform::codegen", "drop"}),
                                {Exp::LitE(Lit::IntegerL(4)),
                                 Exp::AppE(Exp::VarE(Name{"platform::codegen", "runAtOnce"}),
                                           appE(Exp::VarE(Name{"platform::codegen", "packFromAddress"}),
                                                {Exp::LitE(Lit::IntegerL(25)),
                                                 Exp::LitE(Lit::StringPrimL(bs("bqKZ" + field("1") + "0")))}))}));
  EXPECT_EQ(e, expected);
}

TEST(DummySpace, NegativeSizeIsRejected) {
  // With the default marker the fixed part is 24 bytes, so -1 still leaves a positive total of 23,
  // -24 gives exactly 0 and -1000 goes below zero. The size itself must be tested, not the total.
  for (Int size : {Int{-1}, Int{-24}, Int{-1000}}) {
    FatalError e = fatal([&] { dummySpace(size); });
    EXPECT_NE(e.message().find("must not be negative"), std::string::npos);
  }
}

// The first 20 bytes are parsed as a number and at most that many of the following bytes are
// returned. The parser is lenient: leading spaces, parentheses, hexadecimal and letters after the
// digits are accepted. In the "12abc..." case the field ends after the "q", and the 12 bytes from
// "XYZ" on are the payload.
TEST(GetInner, Reads) {
  struct Case {
    std::string blob;
    std::string inner;
  } cases[] = {
      {field("0"), ""},
      {field("5") + zeros(5), "00000"},
      {field("3") + "abcdef", "abc"},
      {field("20") + "abc", "abc"},                                 // says more than follows
      {"123", ""},                                                  // 20 bytes or fewer: all field
      {"00000000000000000003", ""},                                 // exactly 20
      {" 12abcdefghijklmnopqXYZ0123456789abcdef", "XYZ012345678"},  // spaces, then letters after digits
      {"-0000000000000000005abcde", ""},                            // negative
      {"       (7)          1234567890", "1234567"},                // parentheses
      {"0x10                0123456789abcdefghij", "0123456789abcdef"},
  };
  for (const Case& c : cases) EXPECT_EQ(getInner(bs(c.blob)).toString(), c.inner) << c.blob;

  // The payload is a slice of the given bytes, not a copy.
  ByteString blob = bs(field("3") + "abcdef");
  EXPECT_EQ(getInner(blob).data(), blob.data() + 20);
}

TEST(GetInner, CorruptedField) {
  // None of these is read as length zero, not even the empty blob. With "xx" in front, the 20-byte
  // window ends before the 5 and the leading letters make it unreadable; "12.5" is refused
  // although "12abc" is accepted.
  for (std::string blob : {std::string("abc"), "xx" + field("5"), std::string("12.5                tail"),
                           std::string(""), std::string("-")}) {
    FatalError e = fatal([&] { getInner(bs(blob)); });
    EXPECT_EQ(e.message(), "Data.BlobInline (getInner): Your dummy space has been corrupted.");
    // An ASSERT, because the next lines dereference the call site and must not run when there is
    // none.
    ASSERT_TRUE(e.callSite());
    EXPECT_EQ(e.callSite()->function, "error");
    EXPECT_EQ(e.callSite()->loc, loc(285, 19, 24));
  }
}

// The length field is rewritten to the payload's size and what remains of the reserved bytes is
// '0', so the image never changes size. A payload that does not fit gives an empty result, not a
// fatal error.
TEST(Inject, Fills) {
  const std::string space = "bqKZ" + field("5") + zeros(5);
  const std::string image = "head" + space + "tail";
  struct Case {
    std::string payload;
    std::optional<std::string> result;
  } cases[] = {
      {"abcde", "headbqKZ" + field("5") + "abcdetail"},   // exactly the reserved size
      {"", "headbqKZ" + field("0") + zeros(5) + "tail"},  // empty payload
      {"abc", "headbqKZ" + field("3") + "abc00tail"},
      {"abcdef", std::nullopt},  // one byte over
  };
  for (const Case& c : cases) {
    Maybe<ByteString> r = inject(bs(c.payload), bs(image));
    ASSERT_EQ(r.has_value(), c.result.has_value()) << c.payload;
    if (r) {
      EXPECT_EQ(r->toString(), *c.result);
      EXPECT_EQ(r->size(), image.size());
      // Skips 8 bytes, "head" and "bqKZ", to reach the length field, which is where getInner must
      // start.
      EXPECT_EQ(getInner(r->drop(8)).toString(), c.payload);
    }
  }
}

TEST(Inject, FirstSpaceAgainAndPostfixes) {
  // Two spaces with the same marker: the first is filled, the second never reached.
  const std::string two = "bqKZ" + field("3") + "000" + "bqKZ" + field("3") + "000";
  // The marker search stops at the first hit, so the second space keeps its field of 3 and its
  // zeros.
  EXPECT_EQ(inject(bs("xy"), bs(two))->toString(), "bqKZ" + field("2") + "xy0" + "bqKZ" + field("3") + "000");
  // Injecting again: the field now holds the previous payload's length.
  ByteString once = *inject(bs("abc"), bs("bqKZ" + field("5") + zeros(5) + "!"));
  // The space first had 5 bytes, but after "abc" its field says 3, and that is now the capacity: 4
  // bytes no longer fit. Each injection can only keep or shrink the space.
  EXPECT_FALSE(inject(bs("abcd"), once));
  // The old "c" becomes '0', so bytes left from a longer earlier payload are overwritten up to the
  // current capacity. The two bytes beyond that capacity are outside the space now and stay as
  // they are.
  EXPECT_EQ(inject(bs("xy"), once)->toString(), "bqKZ" + field("2") + "xy0" + "00!");
  // Different postfixes are independent spaces.
  const std::string both = "bqA" + field("2") + "00" + "bqB" + field("2") + "00";
  EXPECT_EQ(injectWith(bs("B"), bs("z"), bs(both))->toString(), "bqA" + field("2") + "00" + "bqB" + field("1") + "z0");
  // A negative size fits nothing.
  EXPECT_FALSE(inject(bs(""), bs("bqKZ-0000000000000000001")));
}

// An image without a marker is reported like one with an unreadable field, with an empty string
// shown as the size. The field's text is quoted and escaped in the message.
TEST(Inject, CorruptedOrMissing) {
  struct Case {
    std::string image;
    std::string shown;
  } cases[] = {
      {"no marker in here", "\"\""},
      {"xxbqKZoops", "\"oops\""},
      {"bqKZ\"quoted\"\n", "\"\\\"quoted\\\"\\n\""},
  };
  for (const Case& c : cases) {
    FatalError e = fatal([&] { inject(bs("p"), bs(c.image)); });
    EXPECT_EQ(e.message(), "Data.BlobInline (inject): Your dummy space has been corrupted. Size is: " + c.shown);
    ASSERT_TRUE(e.callSite());
    EXPECT_EQ(e.callSite()->loc, loc(345, 19, 24));
  }
}

// A size field that claims more bytes than follow it is a corrupted space, whatever the size
// (no attempt to make an image that large); the file is left as it was.
TEST(Inject, SizeBeyondTheImageIsCorrupted) {
  struct Case {
    std::string field;
    std::string payload;
  } cases[] = {
      {field("6"), "p"},                  // one byte more than follows
      {field("99999999999999999"), "p"},  // ~1e17 bytes
      {"09223372036854775807", ""},       // the largest Int
      {field("6"), "abcdefg"},            // the payload is too long as well
  };
  // Five bytes follow each field, so 6 is the smallest claim that is too large. The largest Int
  // would overflow if 20 were added to it before the comparison. In the last case the corrupted
  // size is reported ahead of the payload not fitting.
  for (const Case& c : cases) {
    const std::string image = "bqKZ" + c.field + zeros(5);
    FatalError e = fatal([&] { inject(bs(c.payload), bs(image)); });
    EXPECT_EQ(e.message(),
              "Data.BlobInline (inject): Your dummy space has been corrupted. Size is: \"" + c.field + "\"");
    ASSERT_TRUE(e.callSite());
    EXPECT_EQ(e.callSite()->loc, loc(345, 19, 24));
  }
  // Exactly what follows still fits.
  EXPECT_EQ(inject(bs("p"), bs("bqKZ" + field("5") + zeros(5)))->toString(), "bqKZ" + field("1") + "p0000");

  TempDir dir;
  const std::string image = "ELF" + std::string("bqKZ") + field("99999999999999999") + "tail";
  writeFile(dir / "image", image);
  // Source and destination are the same path, so the size must be judged before the file is opened
  // for writing; otherwise the original would be lost.
  FatalError e = fatal([&] { injectFile(bs("p"), dir / "image", dir / "image"); });
  EXPECT_NE(e.message().find("has been corrupted"), std::string::npos);
  EXPECT_EQ(readFile(dir / "image"), image);
}

TEST(InjectFile, InPlaceCopyAndTooLarge) {
  TempDir dir;
  const std::string image = "ELF..." + std::string("bqKZ") + field("4") + zeros(4) + "...end";
  const std::string src = dir / "image";
  writeFile(src, image);

  injectFile(bs("hi"), src, dir / "copy");
  EXPECT_EQ(readFile(dir / "copy"), "ELF...bqKZ" + field("2") + "hi00...end");
  EXPECT_EQ(readFile(src), image);

  // In place, with a payload that fills the reserved 4 bytes exactly; the field therefore still
  // says 4 and the file can be injected again.
  injectFile(bs("four"), src, src);
  EXPECT_EQ(readFile(src), "ELF...bqKZ" + field("4") + "four...end");

  const std::string before = readFile(src);
  // The empty result that inject() gives for 5 bytes in a 4-byte space becomes a fatal error here,
  // since there is no image to write.
  FatalError e = fatal([&] { injectFile(bs("fives"), src, src); });
  EXPECT_EQ(e.message(), "Insufficient dummy space");
  ASSERT_TRUE(e.callSite());
  EXPECT_EQ(e.callSite()->loc, loc(368, 20, 25));
  EXPECT_EQ(readFile(src), before);
  // With a separate destination the failure must come before the output is created, not leave an
  // empty file behind.
  fatal([&] { injectFile(bs("fives"), src, dir / "never"); });
  EXPECT_FALSE(fs::exists(dir / "never"));

  // The postfix form and the missing source.
  writeFile(dir / "other", "bqXY" + field("3") + "000");
  injectFileWith(bs("XY"), bs("q"), dir / "other", dir / "other");
  EXPECT_EQ(readFile(dir / "other"), "bqXY" + field("1") + "q00");
  EXPECT_THROW(injectFile(bs("q"), dir / "absent", dir / "out"), IOError);
}

// ---- expressions ----------------------------------------------------------------------------

TEST(Expressions, BytesAndStrings) {
  Printed p = print(bsToExp(bs(std::string("a\0b", 3))));
  EXPECT_EQ(p.text, "::platform::codegen::runAtOnce(::platform::codegen::packFromAddress(3, P0))");
  EXPECT_EQ(p.blobs[0].bytes.toString(), std::string("a\0b", 3));
  // The string is escaped and its length written out: x, the quote and y make 3, without counting
  // the backslash.
  EXPECT_EQ(print(strToExp("x\"y")).text, "::platform::codegen::fromString(std::string(\"x\\\"y\", 3))");

  // Decodes UTF-8 and keeps the low 8 bits of each code point. U+0141 becomes 0x41, the letter A,
  // and U+0100 and U+1F600 both become a zero byte.
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"Az", "Az"},
      {"\xc3\xa9", "\xe9"},                        // U+00E9
      {"\xc4\x80", std::string(1, '\0')},          // U+0100: low 8 bits
      {"\xf0\x9f\x98\x80", std::string(1, '\0')},  // U+1F600
      {"\xc5\x81!", "\x41!"},                      // U+0141
  };
  for (const Case& c : cases)
    EXPECT_EQ(stringToBs(c.text).toString(), std::string(c.bytes.data(), c.bytes.size())) << c.text;
}

// ---- embedding ------------------------------------------------------------------------------

class Embed : public ::testing::Test {
 protected:
  // Declaration order matters: ctx takes its source path from dir, and scope refers to ctx.
  // Members are destroyed in reverse, so the context stops being current before it goes away.
  TempDir dir;
  Context ctx{dir / "Main.cpp"};
  ContextScope scope{ctx};
};

TEST_F(Embed, FileAndOptionalFile) {
  writeFile(dir / "f.bin", std::string("\0\xff", 2));
  writeFile(dir / "empty", "");
  Printed p = print(embedFile(dir / "f.bin"));
  EXPECT_EQ(p.blobs[0].bytes.toString(), std::string("\0\xff", 2));
  EXPECT_EQ(ctx.dependencies(), std::vector<FilePath>{dir / "f.bin"});

  // A missing optional file yields the Nothing expression and, as the next check shows, adds no
  // dependency.
  EXPECT_EQ(embedFileIfExists(dir / "missing"), Exp::ConE(Name{"platform", "Nothing"}));
  EXPECT_EQ(ctx.dependencies().size(), 1u);
  // An empty file is not a missing one: it becomes Just of zero bytes and is registered.
  EXPECT_EQ(print(embedFileIfExists(dir / "empty")).text,
            "::platform::Just(::platform::codegen::runAtOnce(::platform::codegen::packFromAddress(0, P0)))");
  EXPECT_EQ(ctx.dependencies().back(), dir / "empty");

  // A failure other than "does not exist" passes through.
  try {
    // Only "does not exist" is turned into Nothing. Reading a directory fails for another reason,
    // so the IOError must reach the caller.
    embedFileIfExists(dir.path().string());
    ADD_FAILURE() << "reading a directory succeeded";
  } catch (const IOError& e) {
    EXPECT_FALSE(e.isDoesNotExist());
  }
  try {
    embedFile(dir / "missing");
    ADD_FAILURE();
  } catch (const IOError& e) {
    EXPECT_TRUE(e.isDoesNotExist());
  }
}

TEST_F(Embed, OneFileOf) {
  writeFile(dir / "b", "bee");
  fs::create_directories(dir / "d");
  // "a" is absent and "d" is a directory; both are passed over, and only the file chosen is
  // registered as a dependency.
  Printed p = print(embedOneFileOf({dir / "a", dir / "d", dir / "b"}));
  EXPECT_EQ(p.blobs[0].bytes.toString(), "bee");
  EXPECT_EQ(ctx.dependencies(), std::vector<FilePath>{dir / "b"});

  // An empty candidate list fails in the same way as a list without a usable file.
  for (const std::vector<FilePath>& none : {std::vector<FilePath>{dir / "a", dir / "d"}, std::vector<FilePath>{}}) {
    FatalError e = fatal([&] { embedOneFileOf(none); });
    EXPECT_EQ(e.message(), "Cannot find file to embed as resource");
    EXPECT_FALSE(e.callSite());
    FatalError t = fatal([&] { embedOneStringFileOf(none); });
    EXPECT_EQ(t.message(), "Cannot find file to embed as resource");
  }
}

TEST_F(Embed, StringFiles) {
  writeFile(dir / "t.txt", "caf\xc3\xa9\n");
  writeFile(dir / "bad.txt", "\xff\xfe");
  EXPECT_EQ(embedStringFile(dir / "t.txt"), strToExp("caf\xc3\xa9\n"));
  EXPECT_EQ(embedOneStringFileOf({dir / "nope", dir / "t.txt"}), strToExp("caf\xc3\xa9\n"));
  // The same path read twice is recorded twice; dependencies are not merged.
  EXPECT_EQ(ctx.dependencies(), (std::vector<FilePath>{dir / "t.txt", dir / "t.txt"}));
  // String files must be valid UTF-8, and a decoding failure surfaces as an IOError.
  EXPECT_THROW(embedStringFile(dir / "bad.txt"), IOError);
}

TEST_F(Embed, WalkSkipsHiddenAndSorts) {
  const std::string t = dir / "tree";
  // Each file contains its own relative path, so the results show which file was really read
  // through a link. Everything below "x" is in a hidden directory, so "x" contributes nothing.
  for (const char* f : {"x/.git/config", ".env", "b.txt", "A/c.txt", "a.txt", "a/b.txt", "a-b/x", "B.txt"})
    writeFile(t + "/" + f, f);
  fs::create_symlink("b.txt", t + "/link-file");
  fs::create_symlink("A", t + "/link-dir");
  fs::create_symlink("nowhere", t + "/dangling");
  fs::create_symlink(".env", t + "/to-hidden");  // a visible name of a hidden file is read

  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [rel, bytes] : getDir(t)) got.emplace_back(rel, bytes.toString());
  // Whole relative paths are sorted by byte value: '-' comes before '.' and '.' before '/', giving
  // a-b/x, a.txt, a/b.txt. Sorting names directory by directory would put a/b.txt first of the
  // three. Upper case precedes lower case.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"A/c.txt", "A/c.txt"},
      {"B.txt", "B.txt"},
      {"a-b/x", "a-b/x"},
      {"a.txt", "a.txt"},
      {"a/b.txt", "a/b.txt"},
      {"b.txt", "b.txt"},
      {"link-dir/c.txt", "A/c.txt"},
      {"link-file", "b.txt"},
      {"to-hidden", ".env"},
  };
  EXPECT_EQ(got, expected);

  // embedDir registers directory + '/' + relative path (two slashes after a trailing one).
  Exp listing = embedDirListing(t + "/");
  // Neither getDir nor embedDirListing has registered a file so far; the dependencies counted
  // below come from embedDir alone.
  EXPECT_TRUE(ctx.dependencies().empty());
  Printed p = print(embedDir(t + "/"));
  EXPECT_EQ(ctx.dependencies().size(), expected.size());
  EXPECT_EQ(ctx.dependencies()[0], t + "//A/c.txt");
  EXPECT_EQ(p.blobs.size(), expected.size());
  // rfind with position 0 can match only at the start, so this is a prefix test. Both 7s are the
  // length of "A/c.txt", once as the name and once as the file's content.
  EXPECT_EQ(
      p.text.rfind(
          "std::vector<std::pair<::platform::FilePath, ::platform::ByteString>>{std::pair(std::string(\"A/c.txt\", 7), "
          "::platform::codegen::runAtOnce(::platform::codegen::packFromAddress(7, P0))), ",
          0),
      0u);
  std::string l = print(listing).text;
  EXPECT_EQ(
      l.rfind("std::vector<::platform::FilePath>{::platform::codegen::fromString(std::string(\"A/c.txt\", 7)), ", 0),
      0u);

  EXPECT_THROW(getDir(dir / "absent"), IOError);
}

// Links back to a directory being walked are skipped without a message; other links to the
// same directory are walked each time.
TEST_F(Embed, WalkSkipsLinkCycles) {
  writeFile(dir / "c/f", "f");
  writeFile(dir / "c/sub/g", "g");
  // "up" and "top" lead to the scratch directory, one level above the walked one. Its only entry
  // is "c", which is already being walked, so the cycle is found there and no "up/c/..." path
  // appears.
  fs::create_symlink("..", dir / "c/up");
  fs::create_symlink(".", dir / "c/sub/self");
  fs::create_symlink("../..", dir / "c/sub/top");
  // "again" is a second way into "sub" and not a cycle, so g is found under both names. Its "self"
  // link is still skipped, since the directory is being walked at that point.
  fs::create_symlink("sub", dir / "c/again");
  fs::create_symlink("loop", dir / "c/loop");  // a link to itself: its status cannot be read
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [rel, bytes] : getDir(dir / "c")) got.emplace_back(rel, bytes.toString());
  std::vector<std::pair<std::string, std::string>> expected = {{"again/g", "g"}, {"f", "f"}, {"sub/g", "g"}};
  EXPECT_EQ(got, expected);
  Printed p = print(embedDir(dir / "c"));
  EXPECT_EQ(p.blobs.size(), 3u);
  EXPECT_EQ(ctx.dependencies().size(), 3u);
}

// ---- the project root -----------------------------------------------------------------------

TEST(ProjectRoot, FindsNearestMarker) {
  // A directory counts as the root when it holds a file with the extension .tarvo, or one named
  // just ".tarvo".
  TempDir dir;
  writeFile(dir / "proj/pkg.tarvo", "");
  writeFile(dir / "proj/src/Main.cpp", "");
  writeFile(dir / "proj/inner/.tarvo", "");
  writeFile(dir / "proj/inner/deep/Main.cpp", "");
  writeFile(dir / "proj/other/x.TARVO", "");
  writeFile(dir / "proj/other/Main.cpp", "");
  // The parent of "alias" holds no marker, so climbing from the path as written would miss the
  // project; resolving the link first leads to proj/src.
  fs::create_symlink(dir / "proj/src", dir / "alias");

  struct Case {
    std::string source;
    std::string path;
    std::string result;
  } cases[] = {
      {"proj/src/Main.cpp", "data/x.bin", dir / "proj/data/x.bin"},
      {"alias/Main.cpp", "data/x.bin", dir / "proj/data/x.bin"},  // canonicalised first
      {"proj/inner/deep/Main.cpp", "y", dir / "proj/inner/y"},    // the nearest wins
      {"proj/other/Main.cpp", "z", dir / "proj/z"},               // extension is case-sensitive
      {"proj/src/Main.cpp", "/abs/file", "/abs/file"},
  };
  for (const Case& c : cases) {
    // Context and scope live for one iteration, so each case searches from its own source file.
    // The absolute path in the last case comes back unchanged.
    Context ctx(dir / c.source);
    ContextScope scope(ctx);
    EXPECT_EQ(makeRelativeToProject(c.path), c.result) << c.source;
  }

  // The test sees bare names, ".." included, of the source's own directory first.
  Context ctx(dir / "proj/src/Main.cpp");
  ContextScope scope(ctx);
  std::vector<std::string> seen;
  FilePath r = makeRelativeToLocationPredicate(
      [&](const FilePath& n) {
        seen.push_back(n);
        return n == "..";
      },
      "k");
  EXPECT_EQ(r, dir / "proj/src/k");
  // ".." was accepted in the first directory, so the search must stop there; a second sighting
  // would mean that it had gone on to the parent.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ".."), 1);
}

TEST(ProjectRoot, FailsWithoutMarker) {
  TempDir dir;
  writeFile(dir / "a/b/Main.cpp", "");
  fs::create_symlink(dir / "a/b", dir / "link");
  Context ctx(dir / "link/Main.cpp");
  ContextScope scope(ctx);
  FatalError e = fatal([] { makeRelativeToProject("x"); });
  // The message names the resolved path, a/b, although the context was given the one through
  // "link". The test relies on no directory above the scratch directory holding a marker.
  EXPECT_EQ(e.message(), "Could not find .tarvo file for path: " + (dir / "a/b/Main.cpp"));
  ASSERT_TRUE(e.callSite());
  EXPECT_EQ(e.callSite()->loc, loc(430, 24, 29));
  // The root directory is examined too, last: a test that matches only a name found there.
  std::string rootOnly;
  // Picks a name that exists in "/" but in no directory from the scratch directory up to it. A
  // name also present lower down would end the search early and give a result other than "/x". Any
  // such name will do, so the last one found is kept.
  for (const auto& e : fs::directory_iterator("/")) {
    std::string n = e.path().filename().string();
    bool elsewhere = false;
    for (fs::path p = dir.path(); p != p.root_path(); p = p.parent_path()) elsewhere = elsewhere || fs::exists(p / n);
    if (!elsewhere && n != "a") rootOnly = n;
  }
  ASSERT_FALSE(rootOnly.empty());
  EXPECT_EQ(makeRelativeToLocationPredicate([&](const FilePath& n) { return n == rootOnly; }, "x"), "/x");
}

TEST(ProjectRoot, NeedsABuildTimeContext) {
  // No ContextScope is alive here, so both calls must fail for want of a context. For embedFile
  // this has to happen before the file is read, or the absent "x" would raise an IOError instead.
  EXPECT_THROW(makeRelativeToProject("x"), FatalError);
  EXPECT_THROW(embedFile("x"), FatalError);
}

/*
 * Tests the code generation library from single expressions up to whole generator runs. The
 * printer, literal and comparison tests build small expression trees and check their exact text or
 * equality. The run-time and context tests check that bytes are shared with the program image and
 * that dependencies go to the innermost context. The Generator tests fill the process-wide splice
 * registry, call generatorMain in this process and read back what it wrote to a scratch directory,
 * so the registry has to be emptied between them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include "test_support.hpp"

#include <Data/BlobInline/Codegen.hpp>
#include <climits>
#include <filesystem>
#include <fstream>
#include <platform/error.hpp>
#include <sstream>

using namespace platform;
using namespace platform::codegen;
namespace fs = std::filesystem;

namespace {

// An empty module names the global namespace: nm("", "g") prints as "::g", nm("a::b", "f") as
// "::a::b::f".
Name nm(const char* module, const char* base) { return Name{module, base}; }

// A file that cannot be opened reads as an empty string, so a check that some text is absent
// proves something only beside a check that other text is present.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(CodegenPrint, Expressions) {
  Exp f = Exp::VarE(nm("a::b", "f"));
  Exp one = Exp::LitE(Lit::IntegerL(1));
  struct Case {
    Exp e;
    std::string text;
  } cases[] = {
      {f, "::a::b::f"},
      {Exp::ConE(nm("", "g")), "::g"},
      {Exp::LitE(Lit::IntegerL(-5)), "(-5)"},
      {Exp::LitE(Lit::IntegerL(INT64_MIN)), "(-9223372036854775807 - 1)"},
      {Exp::LitE(Lit::StringL("a\"b\\\n")), "std::string(\"a\\\"b\\\\\\n\", 5)"},
      {appE(f, {one, Exp::AppE(f, one), Exp::LitE(Lit::IntegerL(3))}), "::a::b::f(1, ::a::b::f(1), 3)"},
      {Exp::TupE({one, one}), "std::pair(1, 1)"},
      {Exp::TupE({one, one, one}), "std::tuple(1, 1, 1)"},
      {Exp::SigE(Exp::ListE({one, one}), Type::ListT(Type::ConT(nm("std", "int64_t")))),
       "std::vector<::std::int64_t>{1, 1}"},
      {Exp::SigE(Exp::ListE({}), Type::ListT(Type::TupleT({Type::ConT(nm("", "A")), Type::ConT(nm("", "B"))}))),
       "std::vector<std::pair<::A, ::B>>{}"},
      {Exp::SigE(one, Type::TupleT({Type::ConT(nm("", "A")), Type::ConT(nm("", "B")), Type::ConT(nm("", "C"))})),
       "static_cast<std::tuple<::A, ::B, ::C>>(1)"},
  };
  // A new Printer for each case keeps its state, such as the symbol count, from passing to the
  // next.
  for (const Case& c : cases) EXPECT_EQ(Printer().expression(c.e), c.text);

  // Each primitive bytes literal becomes its own symbol.
  Printer p("sym");
  // The same tree is passed twice on purpose: equal bytes are not merged, and symbols are numbered
  // in argument order.
  Exp bytes = Exp::LitE(Lit::StringPrimL(ByteString::copy("xy")));
  EXPECT_EQ(p.expression(appE(f, {bytes, bytes})), "::a::b::f(sym0, sym1)");
  ASSERT_EQ(p.blobs().size(), 2u);
  EXPECT_EQ(p.blobs()[1].symbol, "sym1");
  EXPECT_EQ(p.blobs()[1].bytes.toString(), "xy");
}

// Equality looks at the kind of node and literal as well as the content: VarE and ConE of the same
// name differ, and so do the integer 1 and the string "1".
TEST(CodegenPrint, TreesCompareByStructure) {
  Exp a = appE(Exp::VarE(nm("m", "f")), {Exp::LitE(Lit::StringL("x"))});
  EXPECT_EQ(a, appE(Exp::VarE(nm("m", "f")), {Exp::LitE(Lit::StringL("x"))}));
  EXPECT_FALSE(a == appE(Exp::VarE(nm("m", "f")), {Exp::LitE(Lit::StringL("y"))}));
  EXPECT_FALSE(a == appE(Exp::ConE(nm("m", "f")), {Exp::LitE(Lit::StringL("x"))}));
  EXPECT_FALSE(Exp::LitE(Lit::IntegerL(1)) == Exp::LitE(Lit::StringL("1")));
}

TEST(CodegenPrint, StringLiterals) {
  // The length 6 is passed because the first byte is NUL, and the literal is split so that \0 does
  // not swallow the digit 1. The expected text uses three-digit octal escapes, which cannot absorb
  // a following digit as a shorter or hexadecimal escape could; \? keeps trigraphs from forming.
  EXPECT_EQ(cppStringLiteral(std::string("\0"
                                         "1?\x7f\xff\t",
                                         6)),
            "\"\\0001\\?\\177\\377\\t\"");
  // With a limit of 3, seven bytes become pieces of 3, 3 and 1, which the compiler joins again as
  // adjacent literals.
  EXPECT_EQ(cppStringLiteral("abcdefg", 3), "\"abc\"\n    \"def\"\n    \"g\"");
  EXPECT_EQ(cppStringLiteral(""), "\"\"");
}

TEST(CodegenRuntime, HelpersWrapImageBytes) {
  // The ByteString points into this array, so the array has to outlive it. The length 14 leaves
  // out the terminating NUL.
  static const unsigned char data[] = "header:payload";
  ByteString b = runAtOnce(packFromAddress(14, data));
  EXPECT_EQ(b.data(), data);  // not copied
  EXPECT_EQ(drop(7, b).toString(), "payload");
  // A negative count drops nothing.
  EXPECT_EQ(drop(-1, b).size(), 14u);
  std::string s = fromString("text");
  EXPECT_EQ(s, "text");
  std::vector<std::string> v{fromString("a"), fromString("b")};
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b"}));
}

TEST(CodegenContext, ScopesAndDependencies) {
  // With no scope active there is no current context, and both functions throw instead of
  // returning a default.
  EXPECT_THROW(location(), FatalError);
  EXPECT_THROW(addDependentFile("x"), FatalError);
  Context outer("/src/outer.cpp"), inner("/src/inner.cpp");
  {
    // Scopes nest: the inner one hides the outer, and its end makes the outer current again. Each
    // dependency goes to the context current at the time of the call.
    ContextScope a(outer);
    addDependentFile("one");
    {
      ContextScope b(inner);
      EXPECT_EQ(location(), "/src/inner.cpp");
      addDependentFile("two");
    }
    EXPECT_EQ(location(), "/src/outer.cpp");
  }
  EXPECT_THROW(location(), FatalError);
  // The lists belong to the contexts, not to the scopes, so they can still be read after the
  // scopes have ended.
  EXPECT_EQ(outer.dependencies(), std::vector<FilePath>{"one"});
  EXPECT_EQ(inner.dependencies(), std::vector<FilePath>{"two"});
}

class Generator : public ::testing::Test {
 protected:
  // The registry is shared by the whole process. Splices left behind would be generated by the
  // next test, and their lambdas may capture a fixture or locals that no longer exist.
  void SetUp() override { spliceRegistry().clear(); }
  void TearDown() override { spliceRegistry().clear(); }
  // Returns the generator's exit code: the tests expect 0 for success, 1 for a splice or
  // dependency that fails, and 2 for a bad command line. Extra arguments go after the standard
  // ones.
  int generate(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "gen",    "--source",  (dir / "decl.cpp").string(),    "--output-dir", (dir / "out").string(), "--stem",
        "assets", "--depfile", (dir / "out/assets.d").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers are taken only after the last insertion into args, since growing that vector
    // could move the strings and leave them dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return generatorMain(static_cast<int>(argv.size()), argv.data());
  }
  test_support::ScratchDir scratch{"codegen-test"};
  // Declared after scratch because members are initialised in declaration order and this one reads
  // scratch.
  fs::path dir = scratch.path();
};

TEST_F(Generator, WritesHeaderSourcesBlobsAndDepfile) {
  std::ofstream(dir / "input.bin") << "x";
  // The lambda runs inside generatorMain, where the context's location is the --source path.
  spliceRegistry().push_back({"data", "platform::ByteString", [this] {
                                addDependentFile((dir / "input.bin").string());
                                addDependentFile((dir / "input.bin").string());  // listed once
                                EXPECT_EQ(location(), (dir / "decl.cpp").string());
                                return Exp::AppE(Exp::VarE(nm("platform::codegen", "f")),
                                                 Exp::LitE(Lit::StringPrimL(ByteString::copy("BYTES"))));
                              }});
  spliceRegistry().push_back({"n", "int", [] { return Exp::LitE(Lit::IntegerL(7)); }});
  ASSERT_EQ(generate({"--namespace", "gen", "--include", "extra.hpp"}), 0);

  std::string hpp = readFile(dir / "out/assets.hpp");
  EXPECT_NE(hpp.find("#include <extra.hpp>\n"), std::string::npos);
  EXPECT_NE(hpp.find("namespace gen {\n\nconst platform::ByteString& data();\nconst int& n();\n"), std::string::npos)
      << hpp;
  std::string cpp = readFile(dir / "out/assets.cpp");
  EXPECT_NE(cpp.find("static const int value = 7;"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find("#include <Data/BlobInline/Codegen.hpp>\n"), std::string::npos) << cpp;
  // Asserted, not just expected, because the next statement dereferences the first directory
  // entry.
  ASSERT_EQ(std::distance(fs::directory_iterator(dir / "out/assets.blobs"), fs::directory_iterator()), 1);
  fs::path blob = fs::directory_iterator(dir / "out/assets.blobs")->path();
  EXPECT_EQ(readFile(blob), "BYTES");
  std::string data = readFile(dir / "out/assets.data.cpp");
  // The .incbin directive sits inside a C++ string in the generated source, so its quotes appear
  // there with backslashes.
  EXPECT_NE(data.find(".incbin \\\"" + blob.string() + "\\\""), std::string::npos) << data;
  EXPECT_EQ(data.find("#include"), std::string::npos) << data;
  // The blob file's stem doubles as the symbol that the value's expression refers to.
  EXPECT_NE(cpp.find("static const platform::ByteString value = ::platform::codegen::f(" + blob.stem().string() + ");"),
            std::string::npos)
      << cpp;
  // The whole depfile is compared: the target is the data source, and the input recorded twice
  // appears once.
  EXPECT_EQ(readFile(dir / "out/assets.d"),
            (dir / "out/assets.data.cpp").string() + ": \\\n  " + (dir / "input.bin").string() + "\n");
}

// The header includes what its types name, no more; a byte-string value built of functions with
// light twins needs only their headers in the source.
TEST_F(Generator, IncludesOnlyWhatTheCodeNeeds) {
  auto bytes = [] {
    return Exp::AppE(Exp::VarE(nm("platform::codegen", "runAtOnce")),
                     appE(Exp::VarE(nm("platform::codegen", "packFromAddress")),
                          {Exp::LitE(Lit::IntegerL(3)), Exp::LitE(Lit::StringPrimL(ByteString::copy("abc")))}));
  };
  spliceRegistry().push_back(
      {"blob", "platform::ByteString", [&] {
         return appE(Exp::VarE(nm("platform::codegen", "drop")), {Exp::LitE(Lit::IntegerL(1)), bytes()});
       }});
  ASSERT_EQ(generate(), 0);
  std::string hpp = readFile(dir / "out/assets.hpp");
  std::string cpp = readFile(dir / "out/assets.cpp");
  // The generated function returns a const reference, for which a forward declaration of
  // ByteString is enough.
  EXPECT_EQ(hpp.find("#include"), std::string::npos) << hpp;
  EXPECT_NE(hpp.find("namespace platform {\nclass ByteString;\n}"), std::string::npos) << hpp;
  EXPECT_EQ(cpp.find("#include <Data/BlobInline/Codegen.hpp>"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find("#include <Data/BlobInline/CodegenRuntime.hpp>\n"), std::string::npos) << cpp;
  // runAtOnce(packFromAddress(3, ...)) is folded into rt::bytes(3, ...), and the value is bound as
  // a reference instead of being built as an object.
  EXPECT_NE(cpp.find("static const platform::ByteString& value = ::platform::codegen::rt::drop(1, "
                     "::platform::codegen::rt::bytes(3, "),
            std::string::npos)
      << cpp;

  // The run-time twins give the values the by-value expressions give.
  const unsigned char image[] = {'a', 'b', 'c'};
  const ByteString& kept = rt::drop(1, rt::bytes(3, image));
  EXPECT_EQ(kept.toString(), "bc");
  EXPECT_EQ(kept.data(), image + 1);  // not copied

  // A splice whose expression has no twin is built by value, with the full header.
  spliceRegistry().clear();
  spliceRegistry().push_back({"tree", "std::vector<std::pair<platform::FilePath, platform::ByteString>>",
                              [] { return Exp::VarE(nm("platform::codegen", "other")); }});
  spliceRegistry().push_back(
      {"maybe", "platform::Maybe<platform::ByteString>", [] { return Exp::ConE(nm("platform", "Nothing")); }});
  ASSERT_EQ(generate(), 0);
  hpp = readFile(dir / "out/assets.hpp");
  cpp = readFile(dir / "out/assets.cpp");
  for (const char* inc : {"<vector>", "<utility>", "<string>", "<platform/types.hpp>"})
    EXPECT_NE(hpp.find(std::string("#include ") + inc + "\n"), std::string::npos) << inc << "\n" << hpp;
  EXPECT_EQ(hpp.find("<Data/BlobInline/Codegen.hpp>"), std::string::npos) << hpp;
  // The header spells the alias out itself. Repeating an alias for the same type is legal C++, so
  // this can stand beside another declaration of it.
  EXPECT_NE(hpp.find("using FilePath = std::string;\n"), std::string::npos) << hpp;
  EXPECT_NE(cpp.find("#include <Data/BlobInline/Codegen.hpp>\n"), std::string::npos) << cpp;
}

// Names that a depfile cannot hold as they are reach it through links to the files; a name with
// a line break stops the generation with a message naming it.
TEST_F(Generator, DepfileNamesEveryFile) {
  // Only the first name can stand in a depfile unchanged; the loop below starts at 1 for that
  // reason.
  const std::vector<std::string> names = {"plain-name_1.bin", "a b", "a#b", "a$b", "a\\b", "a\tb", "a\"b",
                                          "a'b&c;d",          "a:b", "ab\\"};
  // Each file contains its own name, so reading through a link later shows which file it leads to.
  for (const std::string& n : names) std::ofstream(dir / n) << n;
  spliceRegistry().push_back({"n", "int", [&] {
                                for (const std::string& n : names) addDependentFile((dir / n).string());
                                return Exp::LitE(Lit::IntegerL(1));
                              }});
  ASSERT_EQ(generate(), 0);
  std::string d = readFile(dir / "out/assets.d");
  std::vector<std::string> listed;
  std::istringstream lines(d);
  std::string line;
  // Undoes the depfile's layout, one entry a line: the trailing " \" and the leading spaces go, so
  // "  /d/x \" becomes "/d/x".
  while (std::getline(lines, line)) {
    std::string entry =
        line.substr(0, line.size() - (line.size() >= 2 && line.substr(line.size() - 2) == " \\" ? 2 : 0));
    while (!entry.empty() && entry[0] == ' ') entry.erase(0, 1);
    listed.push_back(entry);
  }
  // One more than the names, for the target line; asserted because the entries are indexed below.
  ASSERT_EQ(listed.size(), names.size() + 1) << d;
  EXPECT_EQ(listed[0], (dir / "out/assets.data.cpp").string() + ":");
  EXPECT_EQ(listed[1], (dir / names[0]).string());
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string& entry = listed[i + 1];
    EXPECT_EQ(entry.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_.+,~@%=-"),
              std::string::npos)
        << entry;
    EXPECT_EQ(readFile(entry), names[i]) << entry;  // the link leads to the file
  }

  std::ofstream(dir / "line\nbreak") << "x";
  spliceRegistry().push_back({"m", "int", [&] {
                                addDependentFile((dir / "line\nbreak").string());
                                return Exp::LitE(Lit::IntegerL(1));
                              }});
  // Removes the first run's output, so the final check shows that the failing run created nothing.
  fs::remove_all(dir / "out");
  testing::internal::CaptureStderr();
  EXPECT_EQ(generate(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  // The message shows the line break as a backslash and the letter n, which keeps the name on one
  // line.
  EXPECT_NE(err.find("\"" + dir.string() + "/line\\nbreak\""), std::string::npos) << err;
  EXPECT_NE(err.find("line break"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(Generator, WritesNothingWhenASpliceFails) {
  // This splice succeeds before the next one fails, so output written splice by splice would leave
  // a directory behind.
  spliceRegistry().push_back({"ok", "int", [] { return Exp::LitE(Lit::IntegerL(1)); }});
  // The return type has to be spelled out: with no return statement it would be deduced as void.
  spliceRegistry().push_back({"bad", "int", []() -> Exp { platform::error("refused"); }});
  testing::internal::CaptureStderr();
  EXPECT_EQ(generate(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refused"), std::string::npos);
  EXPECT_NE(err.find("`bad`"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out"));

  // googletest allows one stderr capture at a time, so the first had to be collected before this
  // one starts.
  testing::internal::CaptureStderr();
  EXPECT_EQ(generate({"--bogus", "x"}), 2);
  testing::internal::GetCapturedStderr();
}

// Installs this build, then configures and builds a small project that embeds files with
// blobinline_embed() (same compiler and flags), runs it, patches it and builds it again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <Data/BlobInline.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <platform/error.hpp>
#include <sstream>

namespace fs = std::filesystem;
using namespace Data::BlobInline;

namespace {

struct Result {
  int status;
  std::string output;
};

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Result run(const std::string& command) {
  Result r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void writeFile(const fs::path& path, std::string_view data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files whose names a depfile cannot hold as they are, with their contents, in the walk's order.
const std::vector<std::pair<std::string, std::string>>& oddNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"a\tb", "tab"},   {"a b", "space"},       {"a\"b", "quote"},     {"a#b", "hash"},
      {"a$b", "dollar"}, {"a'b&c;d:e", "shell"}, {"a\\b", "backslash"},
  };
  return names;
}

std::string expectedOutput(const std::string& greeting, const std::string& binary, const std::string& space) {
  unsigned sum = 0;
  for (unsigned char b : binary) sum = sum * 31 + b;
  std::string out = "greeting=" + greeting + "|\ntext=" + greeting + "|\nmissing=Nothing\n";
  out += "binary=" + std::to_string(binary.size()) + " " + std::to_string(sum) + "\n";
  const std::pair<const char*, const char*> tree[] = {
      {"B.txt", "B"}, {"a-b/x", "x"},           {"a.txt", "a"},     {"a/b.txt", "ab"},
      {"b.txt", "b"}, {"link-dir/b.txt", "ab"}, {"link-file", "b"},
  };
  for (auto [path, content] : tree) out += std::string("tree ") + path + "=" + content + "\n";
  for (auto [path, content] : tree) out += std::string("listing ") + path + "\n";
  out += "space=" + space + "|\n";
  for (const auto& [name, content] : oddNames()) out += "odd [" + name + "]=" + content + "\n";
  return out;
}

}  // namespace

TEST(EndToEnd, EmbedRunInjectRebuild) {
  const fs::path work = E2E_WORK;
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path prefix = work / "prefix", proj = work / "proj", build = work / "build";

  Result r = run(quote(E2E_CMAKE) + " --install " + quote(E2E_BUILD_DIR) + " --prefix " + quote(prefix.string()));
  ASSERT_EQ(r.status, 0) << r.output;

  // The project, its data and a directory tree with hidden entries and links.
  fs::copy(E2E_PROJECT, proj, fs::copy_options::recursive);
  writeFile(proj / "pkg.tarvo", "");
  const std::string greeting = "He said \"hi\"?? \\ caf\xc3\xa9\n\t\x01 end";
  writeFile(proj / "data/greeting.txt", greeting);
  std::string binary;
  for (int i = 0; i < 3 * 256; ++i) binary += static_cast<char>(i % 256);
  writeFile(proj / "data/binary.bin", binary);
  const fs::path tree = proj / "tree";
  for (auto [file, content] : {std::pair{"b.txt", "b"},
                               {"B.txt", "B"},
                               {"a.txt", "a"},
                               {"a/b.txt", "ab"},
                               {"a-b/x", "x"},
                               {".env", "hidden"},
                               {"x/.git/config", "hidden"}})
    writeFile(tree / file, content);
  fs::create_symlink("b.txt", tree / "link-file");
  fs::create_symlink("a", tree / "link-dir");
  fs::create_symlink("nowhere", tree / "dangling");
  for (const auto& [name, content] : oddNames()) writeFile(proj / "odd" / name, content);
  writeFile(proj / "data" / "line\nbreak", "x");
  // A declaration outside of any project: its root search must fail the build.
  writeFile(work / "outside/bad.cpp",
            "#include <Data/BlobInline.hpp>\n"
            "BLOBINLINE_SPLICE(x, platform::ByteString) {\n"
            "  return Data::BlobInline::embedFile(Data::BlobInline::makeRelativeToProject(\"x\"));\n}\n");

  r = run(quote(E2E_CMAKE) + " -G Ninja -S " + quote(proj.string()) + " -B " + quote(build.string()) +
          " -DCMAKE_PREFIX_PATH=" + quote(prefix.string()) + " -DCMAKE_CXX_COMPILER=" + quote(E2E_COMPILER) +
          " -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=" + quote(E2E_FLAGS) + " -DCMAKE_EXE_LINKER_FLAGS=" +
          quote(E2E_LINK_FLAGS) + " -DBAD_DECLARATION=" + quote((work / "outside/bad.cpp").string()));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string buildCmd = quote(E2E_CMAKE) + " --build " + quote(build.string());
  r = run(buildCmd);
  ASSERT_EQ(r.status, 0) << r.output;

  const fs::path exe = build / "embedder";
  r = run(quote(exe.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, expectedOutput(greeting, binary, std::string(64, '0')));

  // The dummy space: too large a payload leaves the image as it was.
  const std::string original = readFile(exe);
  try {
    injectFile(ByteString::copy(std::string(65, 'p')), exe.string(), exe.string());
    ADD_FAILURE() << "an oversize payload was injected";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "Insufficient dummy space");
  }
  EXPECT_TRUE(readFile(exe) == original);

  // To a copy: the copy carries the payload, the original is untouched.
  const fs::path copy = work / "patched";
  injectFile(ByteString::copy("to a copy"), exe.string(), copy.string());
  fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(readFile(exe) == original);
  r = run(quote(copy.string()));
  EXPECT_EQ(r.output, expectedOutput(greeting, binary, "to a copy"));

  // In place, with a full-size payload.
  const std::string full(64, 'F');
  injectFile(ByteString::copy(full), exe.string(), exe.string());
  EXPECT_EQ(readFile(exe).size(), original.size());
  r = run(quote(exe.string()));
  EXPECT_EQ(r.output, expectedOutput(greeting, binary, full));

  // Editing an embedded file rebuilds; an unchanged tree does not.
  writeFile(proj / "data/greeting.txt", "changed");
  r = run(buildCmd);
  ASSERT_EQ(r.status, 0) << r.output;
  r = run(quote(exe.string()));
  EXPECT_EQ(r.output, expectedOutput("changed", binary, std::string(64, '0')));
  writeFile(tree / "a/b.txt", "AB");  // reached through the directory and the link to it
  r = run(buildCmd);
  ASSERT_EQ(r.status, 0) << r.output;
  r = run(quote(exe.string()));
  EXPECT_NE(r.output.find("tree link-dir/b.txt=AB\n"), std::string::npos) << r.output;
  r = run(buildCmd);
  EXPECT_NE(r.output.find("no work to do"), std::string::npos) << r.output;

  // Every file name is tracked: editing any of them rebuilds, and then nothing is left to do.
  std::string expected = expectedOutput("changed", binary, std::string(64, '0'));
  expected.replace(expected.find("tree a/b.txt=ab\n"), 16, "tree a/b.txt=AB\n");
  expected.replace(expected.find("tree link-dir/b.txt=ab\n"), 23, "tree link-dir/b.txt=AB\n");
  for (const auto& [name, content] : oddNames()) {
    writeFile(proj / "odd" / name, "new " + content);
    r = run(buildCmd);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string line = "odd [" + name + "]=";
    expected.replace(expected.find(line + content + "\n"), line.size() + content.size(), line + "new " + content);
    r = run(quote(exe.string()));
    EXPECT_EQ(r.output, expected) << name;
  }
  r = run(buildCmd);
  EXPECT_NE(r.output.find("no work to do"), std::string::npos) << r.output;

  // A name with a line break: the build fails with a message naming the file.
  r = run(buildCmd + " --target linebreak");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("the embedded file \"" + (proj / "data").string() + "/line\\nbreak\" has a line break"),
            std::string::npos)
      << r.output;

  // No .tarvo file above the declaration: the build fails with the search's message.
  r = run(buildCmd + " --target bad");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Could not find .tarvo file for path: " + fs::canonical(work / "outside/bad.cpp").string()),
            std::string::npos)
      << r.output;
}

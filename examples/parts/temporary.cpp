/*
 * Creates temporary directories and files inside scopes that remove them when the action ends, and
 * checks this after a normal return and after an exception. Paths are carried out of the scopes so
 * that their existence can be tested afterwards.
 */
#include <System/IO/Temp.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "demo.hpp"

DEMO_SECTION("75", "temporary: temporary directories and files with scoped clean-up") {
  using namespace System::IO::Temp;
  std::printf("system temporary directory: %s\n", getCanonicalTemporaryDirectory().c_str());
  // The action's result becomes the call's result, so kept names a directory whose scope has
  // already ended.
  FilePath kept = withSystemTempDirectory("demo", [](const FilePath& dir) {
    std::printf("working in %s\n", dir.c_str());
    FilePath notes = writeTempFile(dir, "notes.txt", "hello from a temporary file\n");
    std::ifstream in(notes);
    std::string line;
    std::getline(in, line);
    std::printf("wrote %s: \"%s\"\n", notes.c_str(), line.c_str());
    withTempFile(dir, "scratch.bin", [](const FilePath& p, const Handle& h) {
      h.putStr("bytes");
      // Without the flush the five bytes could still sit in the handle's buffer, and file_size
      // would report fewer.
      h.flush();
      std::printf("scratch file %s holds %ju bytes\n", p.c_str(),
                  static_cast<std::uintmax_t>(std::filesystem::file_size(p)));
    });
    return dir;
  });
  std::printf("after the scope, %s exists: %s\n", kept.c_str(), std::filesystem::exists(kept) ? "yes" : "no");
  try {
    withSystemTempDirectory("failing", [&kept](const FilePath& dir) {
      // A throwing action returns no value, so the path leaves through the captured variable
      // instead.
      kept = dir;
      throw std::runtime_error("the action failed");
    });
  } catch (const std::exception& e) {
    std::printf("caught \"%s\"; %s exists: %s\n", e.what(), kept.c_str(), std::filesystem::exists(kept) ? "yes" : "no");
  }
  try {
    createTempDirectory("/no/such/parent", "x");
  } catch (const platform::IOError& e) {
    std::printf("missing parent: %s\n", e.what());
  }
}

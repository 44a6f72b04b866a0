// File failures name the operation the caller called, whichever file step failed.
#include <gtest/gtest.h>
#include <io_failure.hpp>

#include <functional>
#include <string>

#include <Data/BlobInline.hpp>
#include <platform/error.hpp>

#include "test_support.hpp"

using namespace Data::BlobInline;

namespace {

// Each call gets a path it cannot use, and the error has to carry the name of the function called,
// even when a shared helper hit the failure.
TEST(BlobInlineFileErrors, NameTheOperation) {
  test_support::ScratchDir dir("blobinline-errors");
  const std::string missing = dir / "missing";
  // Outside a context, location() and addDependentFile() throw errors of their own, which could
  // take the place of the file error under test.
  platform::codegen::Context ctx{dir / "Main.cpp"};
  platform::codegen::ContextScope scope{ctx};
  struct Case {
    // The lambdas capture locals by reference, so they have to run before the test returns.
    std::function<void()> f;
    const char* operation;
  };
  const Case cases[] = {
      {[&] { (void)embedFile(missing); }, "embedFile"},
      {[&] { (void)embedFileIfExists(dir.path().string()); }, "embedFileIfExists"},  // a directory
      {[&] { (void)embedStringFile(missing); }, "embedStringFile"},
      {[&] { (void)embedDir(missing); }, "embedDir"},
      {[&] { (void)embedDirListing(missing); }, "embedDirListing"},
      {[&] { (void)getDir(missing); }, "getDir"},
      {[&] { injectFile(ByteString::copy("x"), missing, dir / "out"); }, "injectFile"},
      {[&] { injectFileWith(ByteString::copy("KZ"), ByteString::copy("x"), missing, dir / "out"); }, "injectFileWith"},
  };
  for (const Case& c : cases) EXPECT_EQ(test_support::operationOf(c.f), c.operation);
}

}  // namespace

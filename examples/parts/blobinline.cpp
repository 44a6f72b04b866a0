#include <Data/BlobInline.hpp>

#include <cstdio>
#include <platform/error.hpp>
#include <platform/show.hpp>

#include "demo.hpp"

DEMO_SECTION("70", "blobinline: dummy spaces, generated expressions, the project root") {
  using namespace Data::BlobInline;
  using platform::ByteString;

  // What the generator prints for a dummy space of 8 bytes, and the bytes it places in the image.
  platform::codegen::Printer printer("blob");
  std::printf("dummySpace(8) prints as:\n  %s\n", printer.expression(dummySpace(8)).c_str());
  const ByteString literal = printer.blobs()[0].bytes;
  std::printf("its bytes: %s\n", platform::show(literal).c_str());

  // A program image holding that area, patched after the build.
  const ByteString image = ByteString::copy("<code>" + literal.toString() + "<more code>");
  std::printf("payload before injection: %s\n", platform::show(getInner(literal.drop(4))).c_str());
  platform::Maybe<ByteString> patched = inject(ByteString::copy("v1.2.3"), image);
  std::printf("patched image: %s\n", platform::show(*patched).c_str());
  const std::string area = patched->toString().substr(6 + 4);
  std::printf("payload after injection: %s\n", platform::show(getInner(ByteString::copy(area))).c_str());
  std::printf("a 9-byte payload fits: %s\n", inject(ByteString::copy("123456789"), image) ? "yes" : "no");

  // A file's bytes as the generator would embed them.
  platform::codegen::Printer p2("blob");
  std::printf("embedding \"hi\" prints as:\n  %s\n", p2.expression(bsToExp(ByteString::copy("hi"))).c_str());

  // The project-root search, as the generator runs it for a declaration file (this one).
  platform::codegen::Context ctx(__FILE__);
  platform::codegen::ContextScope scope(ctx);
  std::printf(
      "nearest directory with CMakePresets.json, joined with README.md:\n  %s\n",
      makeRelativeToLocationPredicate([](const platform::FilePath& n) { return n == "CMakePresets.json"; }, "README.md")
          .c_str());
  try {
    std::printf("%s\n", makeRelativeToProject("data/x.bin").c_str());
  } catch (const platform::FatalError& e) {
    std::printf("makeRelativeToProject without a .tarvo file:\n%s\n", e.what());
  }
}

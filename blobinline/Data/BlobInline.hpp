// Embedding files, directory trees and strings into a program at build time, a reserved area
// of a program image that a later step fills with a payload (the dummy space), and the search
// for the project root.
//
// The build-time operations (those that return an Exp or a FilePath from the project-root
// search) run inside a generator program: a declaration file defines splices with
// BLOBINLINE_SPLICE, and the CMake function blobinline_embed() builds and runs the generator
// and compiles what it writes into the user's target.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <Data/BlobInline/Codegen.hpp>
#include <platform/bytestring.hpp>
#include <platform/types.hpp>

namespace Data::BlobInline {

using platform::ByteString;
using platform::FilePath;
using platform::Int;
using platform::Maybe;
using platform::String;
using platform::codegen::Exp;

// ---- the dummy space ------------------------------------------------------------------------

// The expression of a dummy space of `size` reserved bytes under the marker "bq" + "KZ".
Exp dummySpace(Int size);
// The same under the marker "bq" + postfix. A negative size is a fatal error.
Exp dummySpaceWith(const ByteString& postfix, Int size);
// The payload of a dummy space, given the bytes after its marker.
ByteString getInner(const ByteString& blob);

// The image with the payload in its first dummy space; Nothing when the payload does not fit.
Maybe<ByteString> inject(const ByteString& payload, const ByteString& image);
Maybe<ByteString> injectWith(const ByteString& postfix, const ByteString& payload, const ByteString& image);
// Reads source, injects the payload and writes the result to destination (which may be source).
void injectFile(const ByteString& payload, const FilePath& source, const FilePath& destination);
// Raises platform::IOError when reading or writing fails and the fatal error "Insufficient dummy
// space" when the payload does not fit.
void injectFileWith(const ByteString& postfix, const ByteString& payload, const FilePath& source,
                    const FilePath& destination);

// ---- embedding ------------------------------------------------------------------------------

// The expression of a byte string over the given bytes, held in the program image.
Exp bsToExp(const ByteString& bytes);
// The expression of a string value of the given text (any string type).
Exp strToExp(const String& text);
// One byte per character: the low 8 bits of each code point.
ByteString stringToBs(const String& text);

// Build-time splices: each reads its file or directory when the generator runs, records it as a
// dependency of the build, and gives the expression of the value in the comment (a string type: the
// file's UTF-8 text). A missing or unreadable file raises platform::IOError (embedFileIfExists
// gives Nothing for a missing one, and a string file that is not UTF-8 is an InvalidArgument
// IOError); the *OneFileOf forms take the first candidate that exists and raise the fatal error
// "Cannot find file to embed as resource" when none does.
Exp embedFile(const FilePath& path);                                // ByteString
Exp embedFileIfExists(const FilePath& path);                        // Maybe<ByteString>
Exp embedOneFileOf(const std::vector<FilePath>& candidates);        // ByteString
Exp embedStringFile(const FilePath& path);                          // a string type
Exp embedOneStringFileOf(const std::vector<FilePath>& candidates);  // a string type
Exp embedDir(const FilePath& directory);                            // std::vector<std::pair<FilePath, ByteString>>
Exp embedDirListing(const FilePath& directory);                     // std::vector<FilePath>

// Every file under the directory, hidden names skipped, as (relative path, bytes), sorted by
// relative path.
std::vector<std::pair<FilePath, ByteString>> getDir(const FilePath& directory);

// ---- the project root -----------------------------------------------------------------------

// `path` joined to the nearest directory, from the declaring source file's directory upwards,
// that holds an entry whose name passes `test`.
FilePath makeRelativeToLocationPredicate(const std::function<bool(const FilePath&)>& test, const FilePath& path);
// The same with the test "the name's extension is .tarvo".
FilePath makeRelativeToProject(const FilePath& path);

}  // namespace Data::BlobInline

#define BLOBINLINE_CONCAT2(a, b) a##b
#define BLOBINLINE_CONCAT(a, b) BLOBINLINE_CONCAT2(a, b)

// In a declaration file:
//   BLOBINLINE_SPLICE(logo, platform::ByteString) { return embedFile("logo.png"); }
// declares, in the generated header, `const platform::ByteString& logo();`, whose value is the
// expression the body returns when the generator runs.
#define BLOBINLINE_SPLICE(name, ...)                                                                 \
  static ::platform::codegen::Exp BLOBINLINE_CONCAT(blobinlineSplice_, name)();                      \
  static const ::platform::codegen::SpliceRegistration BLOBINLINE_CONCAT(blobinlineRegister_, name)( \
      #name, #__VA_ARGS__, &BLOBINLINE_CONCAT(blobinlineSplice_, name));                             \
  static ::platform::codegen::Exp BLOBINLINE_CONCAT(blobinlineSplice_, name)()

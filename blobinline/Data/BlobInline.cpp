/*
 * Builds, at generation time, expression trees that place file contents, directory trees and
 * strings in a program, and patches payloads into a reserved area of a finished program image. The
 * build-time functions read through mapBinary or readText, record dependencies with the code
 * generator and wrap the bytes with packedBytes, whose shape the printer recognises. The dummy
 * space has one layout that dummySpaceWith writes, injectWith rewrites and getInner reads: marker,
 * 20-byte decimal size field, then the area itself. File errors pass through asOperation, so an
 * IOError names the public function that was called. The project-root search needs an active
 * build-time context, because it starts from the declaring source file.
 */
#include "Data/BlobInline.hpp"

#include "Data/BlobInline/Runtime.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <platform/error.hpp>
#include <platform/show.hpp>
#include <platform/utf8.hpp>

namespace Data::BlobInline {

using platform::codegen::Lit;
using platform::codegen::Name;
using platform::codegen::Type;

namespace {

const char* const kPackage = FAMILY_PACKAGE;
// The marker's first half. It is joined with the postfix at run time, and injectWith patches the
// first match in an image, so writing the whole marker as one literal here could put an earlier
// match into a program that links this code.
const std::string kMagic = "bq";
const ByteString& defaultPostfix() {
  static const ByteString p = ByteString::copy("KZ");
  return p;
}
// Wide enough for any non-negative 64-bit Int, which has at most 19 digits. The writer and both
// readers of the size field share this width, so changing it breaks images already built with the
// old one.
constexpr std::size_t kFieldWidth = 20;

// A location on a single line, from startCol to endCol, attached to the fatal errors raised below.
platform::SrcLoc here(int line, int startCol, int endCol) {
  return platform::SrcLoc{kPackage, "Data.BlobInline", "./Data/BlobInline", line, startCol, line, endCol};
}

// Names the printed expressions refer to.
Name codegenName(const char* base) { return Name{"platform::codegen", base}; }
// dummySpaceWith calls the function by this name and the registration below is keyed on it; the
// two must agree for the printer to find the twin. It has to stay above the registration, since
// statics of one source file are initialised in order.
const Name kGetInner{"Data::BlobInline", "getInner"};

// Generated code refers to this module through its header, and reads dummy spaces through the
// light twin of getInner.
const platform::codegen::ReferenceTwinRegistration kGetInnerTwin(kGetInner, Name{"Data::BlobInline::rt", "getInner"},
                                                                 "Data/BlobInline/Runtime.hpp", "Data/BlobInline.hpp");

// ---- files ----------------------------------------------------------------------------------

class Fd {
 public:
  // Takes ownership of fd. A negative value from a failed open may be held too; the destructor
  // then leaves it alone.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the destructor sees -1 afterwards and closes nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

ByteString readBinary(const FilePath& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) platform::throwErrno("openBinaryFile", path);
  struct stat st {};
  std::string data;
  // The size is just a hint for the reservation; the loop below reads until end of file, so a file
  // that grows, shrinks or is not regular is still read to its end.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    // Read straight into the string's spare capacity when there is some.
    ssize_t n;
    if (data.capacity() - data.size() >= sizeof buf) {
      std::size_t old = data.size();
      // Growing to the full capacity makes the spare bytes writable without reallocating; the
      // second resize cuts the string back to what was read, or to its old size when read fails.
      data.resize(data.capacity());
      n = ::read(fd.get(), data.data() + old, data.size() - old);
      data.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    } else {
      n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) data.append(buf, static_cast<std::size_t>(n));
    }
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::throwErrno("hGetContents", path);
    }
  }
  return ByteString(std::move(data));
}

// A file's bytes for embedding: a regular file is mapped (no copy, no fresh pages to fault in),
// anything else is read. The mapping must not outlive a rewrite of the file, so the patchers
// (which may write the file they read) use readBinary.
ByteString mapBinary(const FilePath& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) platform::throwErrno("openBinaryFile", path);
  struct stat st {};
  // An empty file goes to readBinary because mmap rejects a length of zero; this also covers
  // special files that report size 0 but have content.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return readBinary(path);
  const std::size_t n = static_cast<std::size_t>(st.st_size);
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (p == MAP_FAILED) return readBinary(path);
  // The mapping stays valid after fd is closed on return, so its lifetime hangs on this owner
  // alone, which unmaps the same n bytes when the last reference goes.
  std::shared_ptr<const void> owner(p, [n](const void* q) { ::munmap(const_cast<void*>(q), n); });
  return ByteString::fromShared(std::move(owner), static_cast<const platform::Word8*>(p), n);
}

// Text in the locale's encoding (UTF-8); invalid bytes are a decoding failure.
String readText(const FilePath& path) {
  // The decoding loop merely validates: the text returned holds the file's bytes unchanged, and an
  // empty file gives an empty string.
  ByteString b = readBinary(path);
  std::string_view s = b.view();
  std::size_t i = 0;
  while (i < s.size()) {
    platform::Char c;
    std::size_t n = platform::utf8DecodeOne(s.substr(i), c);
    if (n == 0)
      throw platform::IOError(platform::IOErrorKind::InvalidArgument, "hGetContents", path, EILSEQ,
                              "invalid byte sequence");
    i += n;
  }
  return String(s);
}

void writeBinary(const FilePath& path, const ByteString& data) {
  // Opening truncates an existing file at once, so a caller that writes back to the file it read
  // must have the contents in memory already.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) platform::throwErrno("openBinaryFile", path);
  const platform::Word8* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      // A signal before anything was written is no failure. A short write is handled by advancing
      // p and lowering left.
      if (errno == EINTR) continue;
      platform::throwErrno("hPut", path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Closed by hand because some file systems report a failed write as late as close, which the
  // destructor would ignore. release comes first so that the descriptor is not closed twice.
  if (::close(fd.release()) != 0) platform::throwErrno("hClose", path);
}

// Runs f; an IOError it raises is raised again naming `operation`, the function the caller
// called, whichever file step failed.
template <class F>
auto asOperation(const char* operation, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const platform::IOError& e) {
    // Wrappers nest, and the outermost name wins: a read failure under embedDir is first renamed
    // to getDir and then to embedDir. Kind, path, errno and description are carried over, and
    // other exceptions pass through untouched.
    throw platform::IOError(e.kind(), operation, e.path(), e.errnum(), e.description());
  }
}

bool statOk(const FilePath& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// stat follows links, so a dangling link counts as missing, as does a path whose status cannot be
// read.
bool doesFileExist(const FilePath& path) {
  struct stat st {};
  return statOk(path, st) && !S_ISDIR(st.st_mode);
}

// Entry names in the platform's listing order, "." and ".." included.
std::vector<FilePath> listDirectory(const FilePath& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) platform::throwErrno("getDirectoryContents", dir);
  std::vector<FilePath> names;
  for (;;) {
    // readdir returns null both at the end and on an error; clearing errno before the call is what
    // tells the two apart.
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) platform::throwErrno("getDirectoryContents", dir);
      break;
    }
    names.emplace_back(e->d_name);
  }
  return names;
}

// a joined with b: '/' between them unless a ends with one; an empty part yields the other; an
// absolute b replaces a.
FilePath joinPath(const FilePath& a, const FilePath& b) {
  if (b.empty()) return a;
  if (a.empty() || b.front() == '/') return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// The path without its last component and trailing separators; "." when nothing is left.
FilePath takeDirectory(const FilePath& p) {
  std::size_t slash = p.rfind('/');
  if (slash == FilePath::npos) return ".";
  // The slash is kept at first so that "/a" gives "/" and not an empty string. "/a/b" gives "/a",
  // and "/" gives itself, which is what ends the upward search for the project root.
  FilePath d = p.substr(0, slash + 1);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

FilePath canonicalizePath(const FilePath& p) {
  // With a null buffer realpath allocates the result itself, hence the free as deleter. The path
  // must exist, or this throws.
  std::unique_ptr<char, void (*)(void*)> r(::realpath(p.c_str(), nullptr), &std::free);
  if (!r) platform::throwErrno("canonicalizePath", p);
  return FilePath(r.get());
}

// ---- the size field -------------------------------------------------------------------------

std::string sizeField(Int n) {
  // Zero-padded on the left: 1234 becomes "00000000000000001234". n must not be negative, as the
  // zeros would land before the sign; both callers ensure that.
  std::string s = std::to_string(n);
  if (s.size() < kFieldWidth) s.insert(0, kFieldWidth - s.size(), '0');
  return s;
}

// Works on single bytes: blank, the controls from tab to carriage return, and 0xa0, the Latin-1
// no-break space. The parameter is unsigned so that 0xa0 compares as 160.
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0; }

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The 99 stands above any base used here, so a character that is no digit gives -1, and so does a
// digit too large for the base, such as 'a' in base 10.
int digitValue(char c, int base) {
  int v = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : 99;
  return v < base ? v : -1;
}

bool isDigit(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// An integer literal (decimal, 0x hexadecimal, 0o octal) at i, wrapping modulo 2^64 like the
// platform's Int. A decimal literal with a fraction or an exponent is not an integer.
std::optional<std::pair<std::uint64_t, std::size_t>> readNatural(std::string_view s, std::size_t i) {
  int base = 10;
  std::size_t start = i;
  // A prefix counts only with a valid digit after it; otherwise the literal is the lone 0, so
  // "0xg" reads as 0 and ends at the 'x'.
  if (i + 2 < s.size() && s[i] == '0') {
    char x = s[i + 1];
    int b = (x == 'x' || x == 'X') ? 16 : (x == 'o' || x == 'O') ? 8 : 0;
    if (b != 0 && digitValue(s[i + 2], b) >= 0) {
      base = b;
      start = i + 2;
    }
  }
  std::uint64_t v = 0;
  std::size_t j = start;
  while (j < s.size() && digitValue(s[j], base) >= 0) {
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digitValue(s[j], base));
    ++j;
  }
  if (j == start) return std::nullopt;
  if (base == 10) {
    // "12.5" is refused, while "12." reads as 12 and ends at the dot. Likewise "1e5" and "1e-5"
    // are refused but "1ex" reads as 1.
    if (j + 1 < s.size() && s[j] == '.' && isDigit(s, j + 1)) return std::nullopt;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      if (isDigit(s, k)) return std::nullopt;
    }
  }
  return std::make_pair(v, j);
}

// An optionally negated literal, optionally in parentheses, after white space.
std::optional<std::pair<Int, std::size_t>> readIntAt(std::string_view s, std::size_t i) {
  i = skipSpace(s, i);
  if (i < s.size() && s[i] == '(') {
    // The recursion accepts nested parentheses: "( 12 )" gives 12 and end position 6. Its depth is
    // bounded by the field's 20 bytes, since readInt passes nothing longer.
    auto inner = readIntAt(s, i + 1);
    if (!inner) return std::nullopt;
    std::size_t j = skipSpace(s, inner->second);
    if (j < s.size() && s[j] == ')') return std::make_pair(inner->first, j + 1);
    return std::nullopt;
  }
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    i = skipSpace(s, i + 1);
  }
  auto n = readNatural(s, i);
  if (!n) return std::nullopt;
  // Negation in two's complement on the unsigned value, which cannot overflow: 5 becomes 2^64 - 5,
  // and the cast turns that into -5.
  std::uint64_t v = negative ? ~n->first + 1 : n->first;
  return std::make_pair(static_cast<Int>(v), n->second);
}

// Reads the literal at the start of the field and ignores whatever follows it; nothing comes back
// when the field does not start with an integer.
std::optional<Int> readInt(const ByteString& field) {
  auto r = readIntAt(field.view(), 0);
  if (!r) return std::nullopt;
  return r->first;
}

// The first part may be shorter than the field width when b is; injectWith checks for that.
std::pair<ByteString, ByteString> splitField(const ByteString& b) { return {b.take(kFieldWidth), b.drop(kFieldWidth)}; }

// Sums the sizes first so that the copy needs one allocation. The views have to stay valid just
// until it returns.
ByteString concat(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  std::string out;
  out.reserve(total);
  for (auto p : parts) out.append(p);
  return ByteString(std::move(out));
}

// Gives runAtOnce(packFromAddress(length, bytes)). Printer::printReference matches exactly this
// shape to refer to the bytes in place; any other shape makes the splice build its value by copy
// through the general printer. The printed bytes are a bare symbol without a size, so length must
// equal the number of bytes.
Exp packedBytes(Int length, const ByteString& bytes) {
  Exp pack = platform::codegen::appE(Exp::VarE(codegenName("packFromAddress")),
                                     {Exp::LitE(Lit::IntegerL(length)), Exp::LitE(Lit::StringPrimL(bytes))});
  return Exp::AppE(Exp::VarE(codegenName("runAtOnce")), pack);
}

// The first candidate that is an existing file that is not a directory; every one is tested.
FilePath firstExistingFile(const std::vector<FilePath>& candidates) {
  std::vector<bool> found;
  for (const FilePath& c : candidates) found.push_back(doesFileExist(c));
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (found[i]) return candidates[i];
  throw platform::FatalError("Cannot find file to embed as resource");
}

using Walk = std::vector<std::pair<FilePath, ByteString>>;

// Collects the files below top/rel, with paths relative to top. Plain entries are read first, then
// each directory is walked into the same local result, which is sorted and moved to out at the
// end. ancestors holds the device and inode of the directories on the current chain, the one being
// listed included.
void walk(const FilePath& top, const FilePath& rel, std::vector<std::pair<dev_t, ino_t>>& ancestors, Walk& out) {
  const FilePath here = joinPath(top, rel);
  std::vector<std::pair<FilePath, FilePath>> files, dirs;
  for (const FilePath& name : listDirectory(here)) {
    // Besides hidden entries this drops "." and "..", without which the walk would visit its own
    // directory and parent.
    if (!name.empty() && name[0] == '.') continue;
    FilePath r = joinPath(rel, name);
    FilePath full = joinPath(top, r);
    struct stat st {};
    if (!statOk(full, st)) continue;  // dangling link or unreadable status
    (S_ISDIR(st.st_mode) ? dirs : files).emplace_back(std::move(r), std::move(full));
  }
  Walk result;
  for (auto& [r, full] : files) result.emplace_back(r, mapBinary(full));
  for (auto& [r, full] : dirs) {
    struct stat st {};
    if (!statOk(full, st)) continue;
    auto id = std::make_pair(st.st_dev, st.st_ino);
    // A link back to a directory being walked would make the walk endless: it is skipped,
    // like any entry whose walk could never finish.
    if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) continue;
    // Pushed and popped around the recursion, so just the current chain is compared: a directory
    // reachable by two sibling links is walked twice, under both paths, and only a loop is cut.
    ancestors.push_back(id);
    walk(top, r, ancestors, result);
    ancestors.pop_back();
  }
  // Every level sorts again, because the order is that of the whole path string and not of
  // directory by directory: "a-b.txt" comes before "a/c.txt", as '-' is less than '/'.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : result) out.push_back(std::move(p));
}

}  // namespace

// ---- the dummy space ------------------------------------------------------------------------

Exp dummySpace(Int size) { return dummySpaceWith(defaultPostfix(), size); }

// For the postfix "KZ" and size 8 the literal is "bqKZ", "00000000000000000008" and eight '0'
// bytes, 32 in total. The expression drops the 4 marker bytes and hands the rest to getInner, so
// the program sees the filler until a payload is injected.
Exp dummySpaceWith(const ByteString& postfix, Int size) {
  if (size < 0)
    platform::error("Data.BlobInline (dummySpaceWith): the reserved size must not be negative, got " +
                    std::to_string(size));
  const std::string marker = kMagic + postfix.toString();
  const Int m = static_cast<Int>(marker.size());
  std::string literal = marker + sizeField(size);
  literal.append(static_cast<std::size_t>(size), '0');
  // The length is computed from its parts and not from literal.size(), since literal is moved
  // within the same call and the order of evaluating arguments is unspecified.
  Exp packed = packedBytes(m + static_cast<Int>(kFieldWidth) + size, ByteString(std::move(literal)));
  Exp dropped = platform::codegen::appE(Exp::VarE(codegenName("drop")), {Exp::LitE(Lit::IntegerL(m)), packed});
  return Exp::AppE(Exp::VarE(kGetInner), dropped);
}

// Takes the length from the size field, so after an injection the filler behind the payload is not
// returned. A zero or negative length gives an empty byte string, and a field that does not parse
// is a fatal error.
ByteString getInner(const ByteString& blob) {
  auto [field, rest] = splitField(blob);
  std::optional<Int> n = readInt(field);
  if (!n) platform::error("Data.BlobInline (getInner): Your dummy space has been corrupted.", here(285, 19, 24));
  if (*n <= 0) return ByteString();
  return rest.take(static_cast<std::size_t>(*n));
}

namespace rt {
// keep stores the result in a list that is never destroyed, so the reference outlives static
// destruction. Each call adds an entry; generated code calls it once, to initialise a
// function-local static.
const ByteString& getInner(const ByteString& blob) { return platform::codegen::rt::keep(BlobInline::getInner(blob)); }
}  // namespace rt

Maybe<ByteString> inject(const ByteString& payload, const ByteString& image) {
  return injectWith(defaultPostfix(), payload, image);
}

// Overwrites the area after the first marker, leaving the image's total size and the offsets of
// everything behind the area unchanged. With 8 bytes reserved and the payload "abc", the field
// becomes 3 and the area "abc00000". The field then records the payload's length and not the
// original reservation, so a further injection into the result has room for 3 bytes.
Maybe<ByteString> injectWith(const ByteString& postfix, const ByteString& payload, const ByteString& image) {
  const Int len = static_cast<Int>(payload.size());
  const std::string marker = kMagic + postfix.toString();
  std::size_t at = image.view().find(marker);
  ByteString before = at == std::string_view::npos ? image : image.take(at);
  // Without a marker, after is empty, the field is empty too and fails to parse, so a missing
  // dummy space ends in the error below and not in Nothing.
  ByteString after = at == std::string_view::npos ? ByteString() : image.drop(at);
  auto [field, rest] = splitField(after.drop(marker.size()));
  std::optional<Int> size = readInt(field);
  if (!size)
    platform::error("Data.BlobInline (inject): Your dummy space has been corrupted. Size is: " + platform::show(field),
                    here(345, 19, 24));
  // A field cut short by the end of the image, or a reserved size beyond that end, describes no
  // area of the image.
  if (field.size() < kFieldWidth || (*size > 0 && static_cast<std::uint64_t>(*size) > rest.size()))
    platform::error("Data.BlobInline (inject): Your dummy space has been corrupted. Size is: " + platform::show(field),
                    here(345, 19, 24));
  // This also catches a negative size, since len is at least 0; past this point size >= len >= 0,
  // which the unsigned casts below rely on.
  if (*size < len) return platform::Nothing;
  const std::string filler(static_cast<std::size_t>(*size - len), '0');
  // The views of sizeField(len) and rest.drop(...) point into temporaries that live until the end
  // of this statement; concat copies them before that.
  return concat({before.view(), marker, sizeField(len), payload.view(), filler,
                 rest.drop(static_cast<std::size_t>(*size)).view()});
}

void injectFile(const ByteString& payload, const FilePath& source, const FilePath& destination) {
  asOperation("injectFile", [&] { injectFileWith(defaultPostfix(), payload, source, destination); });
}

void injectFileWith(const ByteString& postfix, const ByteString& payload, const FilePath& source,
                    const FilePath& destination) {
  asOperation("injectFileWith", [&] {
    // The image is read into memory, not mapped, and patched completely before the destination is
    // opened. That allows source and destination to be the same file, and leaves the destination
    // untouched when the payload does not fit.
    ByteString image = readBinary(source);
    Maybe<ByteString> out = injectWith(postfix, payload, image);
    if (!out) platform::error("Insufficient dummy space", here(368, 20, 25));
    writeBinary(destination, *out);
  });
}

// ---- embedding ------------------------------------------------------------------------------

Exp bsToExp(const ByteString& bytes) { return packedBytes(static_cast<Int>(bytes.size()), bytes); }

Exp strToExp(const String& text) {
  return Exp::AppE(Exp::VarE(codegenName("fromString")), Exp::LitE(Lit::StringL(text)));
}

// "é" (U+00E9), two bytes in UTF-8, becomes the single byte E9; U+0141 loses its high bits and
// becomes 41, the letter 'A'. The result is never longer than the text, so the reservation
// suffices.
ByteString stringToBs(const String& text) {
  std::string out;
  out.reserve(text.size());
  std::string_view s = text;
  std::size_t i = 0;
  while (i < s.size()) {
    platform::Char c;
    std::size_t n = platform::utf8DecodeOne(s.substr(i), c);
    if (n == 0) {  // not a character: the byte itself
      // Bytes that do not decode are copied singly, which also guarantees progress through
      // malformed text.
      out += s[i++];
    } else {
      out += static_cast<char>(static_cast<unsigned char>(c & 0xff));
      i += n;
    }
  }
  return ByteString(std::move(out));
}

Exp embedFile(const FilePath& path) {
  return asOperation("embedFile", [&] {
    platform::codegen::addDependentFile(path);
    return bsToExp(mapBinary(path));
  });
}

Exp embedFileIfExists(const FilePath& path) {
  return asOperation("embedFileIfExists", [&] {
    ByteString bytes;
    try {
      // Opening the file is itself the existence test, so the file cannot vanish between a check
      // and the read.
      bytes = mapBinary(path);
    } catch (const platform::IOError& e) {
      // A missing file yields Nothing and records no dependency. Other errors, such as a denied
      // permission, are rethrown and renamed by asOperation.
      if (e.isDoesNotExist()) return Exp::ConE(Name{"platform", "Nothing"});
      throw;
    }
    platform::codegen::addDependentFile(path);
    return Exp::AppE(Exp::ConE(Name{"platform", "Just"}), bsToExp(bytes));
  });
}

Exp embedOneFileOf(const std::vector<FilePath>& candidates) {
  return asOperation("embedOneFileOf", [&] {
    // Just the chosen candidate is read and recorded as a dependency, and the latter only once the
    // read has succeeded.
    FilePath path = firstExistingFile(candidates);
    ByteString bytes = mapBinary(path);
    platform::codegen::addDependentFile(path);
    return bsToExp(bytes);
  });
}

Exp embedStringFile(const FilePath& path) {
  return asOperation("embedStringFile", [&] {
    platform::codegen::addDependentFile(path);
    return strToExp(readText(path));
  });
}

Exp embedOneStringFileOf(const std::vector<FilePath>& candidates) {
  return asOperation("embedOneStringFileOf", [&] {
    FilePath path = firstExistingFile(candidates);
    String text = readText(path);
    platform::codegen::addDependentFile(path);
    return strToExp(text);
  });
}

Exp embedDir(const FilePath& directory) {
  return asOperation("embedDir", [&] {
    std::vector<Exp> pairs;
    for (const auto& [rel, bytes] : getDir(directory)) {
      platform::codegen::addDependentFile(directory + "/" + rel);
      pairs.push_back(Exp::TupE({Exp::LitE(Lit::StringL(rel)), bsToExp(bytes)}));
    }
    // The signature is needed because the printer writes a list as bare braces; with the type in
    // front it becomes a std::vector initialiser, which also holds for an empty directory.
    Type t = Type::ListT(
        Type::TupleT({Type::ConT(Name{"platform", "FilePath"}), Type::ConT(Name{"platform", "ByteString"})}));
    return Exp::SigE(Exp::ListE(std::move(pairs)), t);
  });
}

Exp embedDirListing(const FilePath& directory) {
  return asOperation("embedDirListing", [&] {
    std::vector<Exp> paths;
    // getDir opens the contents as well as the names, so a file that cannot be read makes the
    // listing fail too.
    for (const auto& entry : getDir(directory)) paths.push_back(strToExp(entry.first));
    return Exp::SigE(Exp::ListE(std::move(paths)), Type::ListT(Type::ConT(Name{"platform", "FilePath"})));
  });
}

std::vector<std::pair<FilePath, ByteString>> getDir(const FilePath& directory) {
  return asOperation("getDir", [&] {
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    struct stat st {};
    // Seeds the chain with the root, so that a link back to it is skipped as well. If its status
    // cannot be read, the walk goes on without the seed and fails if the directory cannot be
    // opened.
    if (statOk(directory, st)) ancestors.emplace_back(st.st_dev, st.st_ino);
    Walk out;
    walk(directory, "", ancestors, out);
    return out;
  });
}

// ---- the project root -----------------------------------------------------------------------

FilePath makeRelativeToLocationPredicate(const std::function<bool(const FilePath&)>& test, const FilePath& path) {
  return asOperation("makeRelativeToLocationPredicate", [&] {
    // An absolute path without links is needed here: the parents then climb to "/", where
    // takeDirectory returns its argument and the loop stops. From /w/p/src/a.cpp the directories
    // listed are /w/p/src, /w/p, /w and /.
    const FilePath source = canonicalizePath(platform::codegen::location());
    FilePath current = source;
    for (;;) {
      FilePath parent = takeDirectory(current);
      if (parent == current) break;
      // The names include "." and "..", so test has to cope with both.
      const std::vector<FilePath> names = listDirectory(parent);
      if (std::any_of(names.begin(), names.end(), [&](const FilePath& n) { return test(n); }))
        return joinPath(parent, path);
      current = std::move(parent);
    }
    platform::error("Could not find .tarvo file for path: " + source, here(430, 24, 29));
  });
}

FilePath makeRelativeToProject(const FilePath& path) {
  return asOperation("makeRelativeToProject", [&] {
    return makeRelativeToLocationPredicate(
        [](const FilePath& name) {
          // The extension: the last component's part from its last '.'.
          std::size_t slash = name.rfind('/');
          // Searching from the end takes the last extension: "x.tarvo.bak" has ".bak" and does not
          // match, while an entry named just ".tarvo" does.
          std::size_t dot = name.rfind('.');
          if (dot == FilePath::npos || (slash != FilePath::npos && dot < slash)) return false;
          return name.compare(dot, FilePath::npos, ".tarvo") == 0;
        },
        path);
  });
}

}  // namespace Data::BlobInline

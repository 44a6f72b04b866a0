/*
 * Implements a strict byte string, a lazy one made of chunks, and builders that assemble either. A
 * strict string holds short contents inline and otherwise points into memory that a shared owner
 * can keep alive, so slicing a long one copies nothing. The lazy form is a deferred list without
 * empty chunks, so an empty list means an empty string. Builders only link nodes into a tree;
 * BuildRunner later walks it left to right, and runChunks or drainInto collects the output.
 */
#include "platform/bytestring.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.hpp"

namespace platform {

// ---- strict ---------------------------------------------------------------------------------

ByteString ByteString::makeInline(const char* p, std::size_t n) {
  // n must not exceed inlineCapacity: the constructors test it, and slice only shortens a string
  // that is already inline.
  ByteString b;
  // small_ overlays heap_, so the shared owner is destroyed before its memory is overwritten.
  b.heap_.~Heap();
  std::memset(b.small_, 0, inlineCapacity);
  if (n) std::memcpy(b.small_, p, n);
  b.len_ = n | inlineFlag;
  return b;
}

// An inline string has no owner, and the returned reference needs something lasting to refer to,
// hence the static. Strings from unsafeFromStatic also give null.
const std::shared_ptr<const void>& ByteString::owner() const {
  static const std::shared_ptr<const void> none;
  return (len_ & inlineFlag) ? none : heap_.owner;
}

ByteString::ByteString(std::string s) : heap_() {
  if (s.empty()) return;
  if (s.size() <= inlineCapacity) {
    *this = makeInline(s.data(), s.size());
    return;
  }
  // The string is moved first and its data pointer taken afterwards, because moving may change the
  // address. heap_.owner takes p last, since p is null after that move.
  auto p = std::make_shared<const std::string>(std::move(s));
  heap_.ptr = reinterpret_cast<const Word8*>(p->data());
  len_ = p->size();
  heap_.owner = std::move(p);
}

ByteString::ByteString(std::vector<Word8> v) : heap_() {
  if (v.empty()) return;
  if (v.size() <= inlineCapacity) {
    *this = makeInline(reinterpret_cast<const char*>(v.data()), v.size());
    return;
  }
  auto p = std::make_shared<const std::vector<Word8>>(std::move(v));
  heap_.ptr = p->data();
  len_ = p->size();
  heap_.owner = std::move(p);
}

ByteString::ByteString(const Word8* p, std::size_t n)
    : ByteString(n ? std::string(reinterpret_cast<const char*>(p), n) : std::string()) {}

ByteString ByteString::copy(std::string_view s) { return ByteString(std::string(s)); }

// No owner is recorded, so the bytes must outlive this string and every slice of it.
ByteString ByteString::unsafeFromStatic(const Word8* p, std::size_t n) {
  ByteString b;
  b.heap_.ptr = n ? p : nullptr;
  b.len_ = n;
  return b;
}

ByteString ByteString::fromShared(std::shared_ptr<const void> owner, const Word8* p, std::size_t n) {
  ByteString b;
  b.heap_.owner = std::move(owner);
  b.heap_.ptr = p;
  b.len_ = n;
  return b;
}

Word8 ByteString::index(std::size_t i) const {
  if (i >= size()) indexError("ByteString::index", static_cast<std::int64_t>(i), static_cast<std::int64_t>(size()));
  return data()[i];
}

ByteString ByteString::slice(std::size_t off, std::size_t n) const {
  std::size_t len = size();
  // Testing n against len - off avoids overflow: with len 10, off 3 and n at its maximum, off + n
  // would wrap to 2 and pass. The first test keeps the subtraction from going below zero.
  if (off > len || n > len - off)
    sliceError("ByteString::slice", static_cast<std::int64_t>(off), static_cast<std::int64_t>(n),
               static_cast<std::int64_t>(len));
  if (n == 0) return ByteString();
  if (len_ & inlineFlag) return makeInline(reinterpret_cast<const char*>(small_) + off, n);
  ByteString b;
  // The slice shares the owner, so even a few bytes keep the whole buffer alive.
  b.heap_.owner = heap_.owner;
  b.heap_.ptr = heap_.ptr + off;
  b.len_ = n;
  return b;
}

ByteString ByteString::take(std::size_t n) const { return slice(0, n < size() ? n : size()); }
ByteString ByteString::drop(std::size_t n) const { return n >= size() ? ByteString() : slice(n, size() - n); }

ByteString append(const ByteString& a, const ByteString& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a.view());
  s.append(b.view());
  return ByteString(std::move(s));
}

// ---- chunked --------------------------------------------------------------------------------

namespace {

// Skipping happens only when a cell is forced, and the recursive call returns a deferred list at
// once, so filtering a long list does not recurse deeply.
List<ByteString> dropEmpty(List<ByteString> xs) {
  return List<ByteString>::lazy([xs = std::move(xs)]() -> List<ByteString> {
    const List<ByteString>* p = &xs;
    while (!p->null() && p->head().empty()) p = &p->tail();
    if (p->null()) return List<ByteString>();
    return List<ByteString>::cons(p->lazyHead(), dropEmpty(p->tail()));
  });
}

}  // namespace

LazyByteString::LazyByteString(List<ByteString> chunks) : chunks_(dropEmpty(std::move(chunks))) {}

LazyByteString LazyByteString::fromStrict(const ByteString& b) {
  LazyByteString r;
  // Built without dropEmpty, so the empty case must be left out here.
  if (!b.empty()) r.chunks_ = List<ByteString>::cons(b, List<ByteString>());
  return r;
}

LazyByteString LazyByteString::fromChunks(const std::vector<ByteString>& chunks) {
  return LazyByteString(fromVector(chunks));
}

std::size_t LazyByteString::length() const {
  std::size_t n = 0;
  for (const ByteString& c : chunks_) n += c.size();
  return n;
}

std::string LazyByteString::toString() const {
  std::string s;
  s.reserve(length());
  for (const ByteString& c : chunks_) s.append(c.view());
  return s;
}

ByteString LazyByteString::toStrict() const {
  const List<ByteString>& c = chunks_;
  if (c.null()) return ByteString();
  if (c.tail().null()) return c.head();
  return ByteString(toString());
}

namespace {

// Compares two chunk lists byte by byte, whatever their chunk boundaries.
int compareChunks(const List<ByteString>& a, const List<ByteString>& b) {
  const List<ByteString>* p = &a;
  const List<ByteString>* q = &b;
  std::string_view x, y;
  for (;;) {
    while (x.empty() && !p->null()) {
      x = p->head().view();
      p = &p->tail();
    }
    while (y.empty() && !q->null()) {
      y = q->head().view();
      q = &q->tail();
    }
    // An empty view here means its list has ended, and the shorter string sorts first: "ab","c"
    // against "abcd" matches 2 bytes, then 1, and then gives -1 because d is left over.
    if (x.empty() || y.empty()) return x.empty() ? (y.empty() ? 0 : -1) : 1;
    std::size_t n = std::min(x.size(), y.size());
    int c = std::memcmp(x.data(), y.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    x.remove_prefix(n);
    y.remove_prefix(n);
  }
}

}  // namespace

bool operator==(const LazyByteString& a, const LazyByteString& b) { return compareChunks(a.chunks_, b.chunks_) == 0; }
std::strong_ordering operator<=>(const LazyByteString& a, const LazyByteString& b) {
  return compareChunks(a.chunks_, b.chunks_) <=> 0;
}

LazyByteString append(const LazyByteString& a, const LazyByteString& b) {
  return LazyByteString(append(a.chunks(), b.chunks()));
}

void writeFile(const FilePath& path, LazyByteString bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throwErrno("writeFile", path);
  // Walk with a list that is the only owner of the chunks already written.
  List<ByteString> rest = bytes.chunks();
  bytes = LazyByteString();
  try {
    while (!rest.null()) {
      std::string_view v = rest.head().view();
      while (!v.empty()) {
        // write may accept fewer bytes than asked: after 4 of 10, the loop tries the other 6. An
        // interrupted call is repeated with the same view.
        ssize_t k = ::write(fd, v.data(), v.size());
        if (k < 0) {
          if (errno == EINTR) continue;
          throwErrno("writeFile", path);
        }
        v.remove_prefix(static_cast<std::size_t>(k));
      }
      // tail() refers into the cell that rest owns, so the tail is copied out before rest lets go
      // of that cell.
      List<ByteString> next = rest.tail();
      rest = std::move(next);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some write errors show up only at close. This stands outside the try block so that the
  // descriptor is not closed twice.
  if (::close(fd) != 0) throwErrno("writeFile", path);
}

// ---- builders -------------------------------------------------------------------------------

namespace detail {

BuildNode::~BuildNode() {
  // Unlink uniquely owned children in a loop, so that a long chain of appends does not recurse.
  std::vector<BuildRope> work;
  if (left) work.push_back(std::move(left));
  if (right) work.push_back(std::move(right));
  while (!work.empty()) {
    BuildRope n = std::move(work.back());
    work.pop_back();
    // Only a sole owner may strip a node's children; a shared node just loses one reference. A
    // stripped node's own destructor then finds nothing to do.
    if (n.use_count() == 1) {
      if (n->left) work.push_back(std::move(n->left));
      if (n->right) work.push_back(std::move(n->right));
    }
  }
}

// A limit of at least 8 leaves room for progress in UTF-8 mode, where next may hold back up to 3
// bytes of a full piece.
BuildRunner::BuildRunner(BuildRope root, std::size_t limit, bool utf8)
    : root_(std::move(root)), limit_(limit < 8 ? 8 : limit), utf8_(utf8) {
  if (root_) stack_.push_back(root_.get());
}

bool BuildRunner::fillBuffer(std::string& out, std::size_t limit) {
  while (out.size() < limit) {
    if (source_) {
      if (!source_->fill(out, limit)) continue;
      source_.reset();
      continue;
    }
    if (stack_.empty()) return true;
    const BuildNode* n = stack_.back();
    switch (n->kind) {
      case BuildNode::Append:
        stack_.pop_back();
        // Right goes on first so that left is popped first.
        if (n->right) stack_.push_back(n->right.get());
        if (n->left) stack_.push_back(n->left.get());
        break;
      case BuildNode::Bytes: {
        std::string_view v = n->bytes.view().substr(bytesOffset_);
        // A node may be split: with limit 8 and 5 bytes in out, a 10-byte node gives 3 now, and
        // bytesOffset_ makes the next call start at its byte 3.
        std::size_t k = std::min(v.size(), limit - out.size());
        out.append(v.substr(0, k));
        bytesOffset_ += k;
        if (bytesOffset_ == n->bytes.size()) {
          bytesOffset_ = 0;
          stack_.pop_back();
        }
        break;
      }
      case BuildNode::Source:
        stack_.pop_back();
        source_ = n->make();
        break;
    }
  }
  return stack_.empty() && !source_;
}

std::optional<std::string> BuildRunner::next() {
  // Bytes held back last time come first. With limit 8 and a source that leaves 20 bytes, the
  // calls return 8, then 8, then the last 4 plus whatever follows.
  std::string out = std::move(carry_);
  carry_.clear();
  if (!done_ && out.size() < limit_) {
    // Sources stop soon after the limit: room for the piece that crosses it.
    out.reserve(limit_ + limit_ / 4);
    done_ = fillBuffer(out, limit_);
  }
  std::size_t cut = std::min(out.size(), limit_);
  if (utf8_ && cut > 0) {
    // Do not end inside a character: find where the last one starts and how long it is.
    std::size_t start = cut - 1;
    while (start > 0 && cut - start < 4 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) --start;
    // Example with limit 8: seven ASCII bytes and then C3 A9. The eighth byte, C3, starts a 2-byte
    // character and 7 + 2 > 8, so cut becomes 7 and C3 waits in carry_.
    unsigned char lead = static_cast<unsigned char>(out[start]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (start + len > cut) cut = start;
  }
  if (cut < out.size()) {
    carry_.assign(out, cut, std::string::npos);
    out.resize(cut);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void BuildRunner::drainInto(std::string& out) {
  out += carry_;
  carry_.clear();
  while (!done_) done_ = fillBuffer(out, out.size() + limit_);
}

List<ByteString> runChunks(BuildRope root, std::size_t limit, bool utf8) {
  struct Step {
    static List<ByteString> go(std::shared_ptr<BuildRunner> r) {
      // The cells share one runner that only moves forward. Order holds because the next cell is
      // created only after this one has taken its piece.
      return List<ByteString>::lazy([r]() -> List<ByteString> {
        std::optional<std::string> c = r->next();
        if (!c) return List<ByteString>();
        return List<ByteString>::cons(ByteString(std::move(*c)), go(r));
      });
    }
  };
  return Step::go(std::make_shared<BuildRunner>(std::move(root), limit, utf8));
}

}  // namespace detail

namespace {

detail::BuildRope bytesNode(ByteString b) {
  // A null rope stands for the empty builder; concatRope and BuildRunner both handle it.
  if (b.empty()) return nullptr;
  auto n = std::make_shared<detail::BuildNode>(detail::BuildNode::Bytes);
  n->bytes = std::move(b);
  return n;
}

}  // namespace

detail::BuildRope Builder::concatRope(const detail::BuildRope& a, const detail::BuildRope& b) {
  if (!a) return b;
  if (!b) return a;
  auto n = std::make_shared<detail::BuildNode>(detail::BuildNode::Append);
  n->left = a;
  n->right = b;
  return n;
}

Builder Builder::byteString(const ByteString& b) { return Builder(bytesNode(b)); }

Builder Builder::lazyByteString(const LazyByteString& b) {
  struct Src final : detail::ChunkSource {
    explicit Src(List<ByteString> c) : rest(std::move(c)) {}
    bool fill(std::string& out, std::size_t limit) override {
      while (out.size() < limit) {
        if (rest.null()) return true;
        out.append(rest.head().view());
        List<ByteString> next = rest.tail();
        rest = std::move(next);
      }
      return rest.null();
    }
    List<ByteString> rest;
  };
  List<ByteString> chunks = b.chunks();
  // Each run makes its own Src, so the same builder can be run again from the start.
  return source([chunks] { return std::make_unique<Src>(chunks); });
}

Builder Builder::string(std::string_view s) { return Builder(bytesNode(ByteString::copy(s))); }

Builder Builder::word8(Word8 w) { return string(std::string_view(reinterpret_cast<const char*>(&w), 1)); }

Builder Builder::word64BE(std::uint64_t w) {
  char b[8];
  // Highest byte first: 0x0102 gives six zero bytes, then 01 and 02.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(w >> (56 - 8 * i));
  return string(std::string_view(b, 8));
}

Builder Builder::source(std::function<std::unique_ptr<detail::ChunkSource>()> make) {
  auto n = std::make_shared<detail::BuildNode>(detail::BuildNode::Source);
  n->make = std::move(make);
  return Builder(n);
}

LazyByteString Builder::toLazyByteString(std::size_t chunkSize) const {
  LazyByteString r;
  r.chunks_ = detail::runChunks(rope_, chunkSize, false);  // never an empty chunk
  return r;
}

ByteString Builder::toStrict() const {
  detail::BuildRunner r(rope_, defaultChunkSize, false);
  std::string out;
  r.drainInto(out);
  return ByteString(std::move(out));
}

// ---- text forms -----------------------------------------------------------------------------

namespace {

// Each byte becomes one character from 0 to 255, with no UTF-8 decoding. Joining all chunks first
// keeps their boundaries out of the literal.
void showBytes(const List<ByteString>& chunks, std::string& out) {
  std::u32string cs;
  for (const ByteString& c : chunks)
    for (Word8 b : c) cs.push_back(static_cast<Char>(b));
  showCharsLiteral(cs, out);
}

}  // namespace

void Show<ByteString>::showsPrec(int, const ByteString& b, std::string& out) {
  std::u32string cs(b.begin(), b.end());
  showCharsLiteral(cs, out);
}

void Show<LazyByteString>::showsPrec(int, const LazyByteString& b, std::string& out) { showBytes(b.chunks(), out); }

}  // namespace platform

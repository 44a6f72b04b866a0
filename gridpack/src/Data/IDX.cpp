/*
 * Converts IDX arrays and label lists to bytes and back, in memory or in files, and pairs array
 * items with labels. Decoding feeds a Get from lazy chunks or from one buffer holding the whole
 * file, runs a reader from Internal and turns its failure into Nothing. Array encoding puts the
 * header first, then the elements in bounded chunks: lazily for a LazyByteString, through one
 * reused Put for a file. File errors are thrown instead, naming the public operation, while an Fd
 * owns the descriptor so that a throw still closes it.
 */
#include "Data/IDX.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <platform/error.hpp>

namespace Data::IDX {

using platform::ByteString;
using platform::Get;
using platform::Lazy;
using platform::Put;
using platform::Word8;

// ---- views -------------------------------------------------------------------------------------

List<IntVector> partitionedIntData(const IDXData& d) {
  // The name is passed on so that a fatal index or slice error names the function the caller used.
  return partitionedData(&idxIntContent, d, "partitionedIntData");
}
List<DoubleVector> partitionedDoubleData(const IDXData& d) {
  return partitionedData(&idxDoubleContent, d, "partitionedDoubleData");
}

namespace {

// Zips lazily from index i on. The caller must have checked that labels has an entry for each
// item, since the end of items alone stops the walk.
template <class V>
List<std::pair<Int, V>> pairUp(IntVector labels, Int i, List<V> items) {
  using P = std::pair<Int, V>;
  return List<P>::lazy([labels = std::move(labels), i, items = std::move(items)]() -> List<P> {
    if (items.null()) return List<P>();
    Lazy<V> item = items.lazyHead();
    // Deferring the pair keeps the item uncomputed while the list is merely walked; forcing the
    // pair computes its item.
    auto head = Lazy<P>::defer([labels, i, item]() -> P { return P(labels[i], item.force()); });
    return List<P>::cons(std::move(head), pairUp(labels, i + 1, items.tail()));
  });
}

template <class V>
Maybe<List<std::pair<Int, V>>> labeled(const IDXLabels& labels, List<V> items) {
  // Counts the items without computing any of them.
  if (platform::length(items) != labels.labels.size()) return platform::Nothing;
  // The counts are equal here, so every index pairUp reaches has a label.
  return platform::Just(pairUp(labels.labels, 0, std::move(items)));
}

}  // namespace

// An array without dimensions raises partitionedData's index error while the items are counted; it
// does not give Nothing.
Maybe<List<std::pair<Int, IntVector>>> labeledIntData(const IDXLabels& labels, const IDXData& d) {
  return labeled(labels, partitionedData(&idxIntContent, d, "labeledIntData"));
}
Maybe<List<std::pair<Int, DoubleVector>>> labeledDoubleData(const IDXLabels& labels, const IDXData& d) {
  return labeled(labels, partitionedData(&idxDoubleContent, d, "labeledDoubleData"));
}

// ---- byte codecs -------------------------------------------------------------------------------

namespace {

// Runs reader on in and drops the failure message: a Left of any kind becomes Nothing.
template <class R>
auto decodeWith(R reader, Get& in) -> Maybe<std::decay_t<std::invoke_result_t<R&, Get&>>> {
  auto r = platform::runGet(reader, in);
  if (r.isLeft()) return platform::Nothing;
  return r.right();
}

// About this many bytes per output chunk.
constexpr Int chunkBytes = 32 * 1024;

// Exactly one of the two value pointers is non-null, so the second branch may dereference without
// a check.
Int valueCount(const IDXData& d) { return d.intValues() ? d.intValues()->size() : d.doubleValues()->size(); }
// chunkBytes divided by the element width, so 32768 bytes hold 8192 floats or 4096 doubles.
Int elementsPerChunk(const IDXData& d) {
  switch (d.type()) {
    case IDXContentType::IDXUnsignedByte:
    case IDXContentType::IDXSignedByte: return chunkBytes;
    case IDXContentType::IDXShort: return chunkBytes / 2;
    case IDXContentType::IDXInt:
    case IDXContentType::IDXFloat: return chunkBytes / 4;
    case IDXContentType::IDXDouble: return chunkBytes / 8;
  }
  return chunkBytes;
}

ByteString toByteString(Put& p) { return ByteString(p.take()); }

// The chunks of values [from, n), each encoded only when forced. With 100000 unsigned bytes the
// chunks hold 32768, 32768, 32768 and 1696 elements.
List<ByteString> elementChunksFrom(const IDXData& d, Int from) {
  Int n = valueCount(d);
  if (from >= n) return List<ByteString>();
  Int to = std::min(n, from + elementsPerChunk(d));
  auto chunk = Lazy<ByteString>::defer([d, from, to] {
    // Eight bytes is the widest element, so this bounds the chunk's size for every type.
    Put p(static_cast<std::size_t>((to - from) * 8));
    Internal::putElements(p, d, from, to);
    return toByteString(p);
  });
  return List<ByteString>::cons(std::move(chunk), List<ByteString>::lazy([d, to] { return elementChunksFrom(d, to); }));
}

// An open file descriptor, closed when the holder goes away.
class Fd {
 public:
  Fd(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Covers the paths where an exception skips close(); a failure here goes unreported because a
  // destructor should not throw.
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes early so that a failure can be reported. fd_ is cleared first, otherwise the destructor
  // would close the number again after a throw. EINTR is not retried: Linux has released the
  // descriptor by then, and another thread may already have reused it.
  void close(const FilePath& path, const char* operation) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) platform::throwErrno(operation, path);
  }

 private:
  int fd_;
};

// Failures name the operation the caller called.
void writeAll(int fd, const std::string& bytes, const FilePath& path, const char* operation) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop moves on by what was taken.
    ssize_t k = ::write(fd, p, left);
    if (k < 0) {
      if (errno == EINTR) continue;
      platform::throwErrno(operation, path);
    }
    p += k;
    left -= static_cast<std::size_t>(k);
  }
}

// Opens path for writing, runs write(fd), and closes the file whatever happens; a failure to open
// or close names `operation`.
template <class W>
void withOutputFile(const FilePath& path, const char* operation, W write) {
  // O_TRUNC empties an existing file at once, so a later failure leaves it partly written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) platform::throwErrno(operation, path);
  Fd file(fd);
  write(file.get());
  // Reached only when write succeeded; some file systems report a delayed write error at close.
  file.close(path, operation);
}

// The whole contents of a file, read into one buffer; the file is closed before returning.
struct FileBytes {
  std::unique_ptr<Word8[]> data;
  std::size_t size = 0;
};

// Failures name `operation`.
FileBytes readWholeFile(const FilePath& path, const char* operation) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) platform::throwErrno(operation, path);
  Fd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) platform::throwErrno(operation, path);
  // The reported size is only a first guess; the loop below reads until end of file whatever it
  // says.
  std::size_t cap = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  FileBytes r;
  // With the extra byte a 100-byte file gets a 101-byte buffer: one read can take all 100, and the
  // next finds end of file without the buffer growing.
  r.data.reset(new Word8[cap + 1]);
  cap += 1;  // room to notice a file that grew
  for (;;) {
    // A full buffer must grow before reading, because a read of zero bytes returns 0 and would
    // pass for end of file.
    if (r.size == cap) {
      std::size_t ncap = cap * 2;
      std::unique_ptr<Word8[]> bigger(new Word8[ncap]);
      std::memcpy(bigger.get(), r.data.get(), r.size);
      r.data = std::move(bigger);
      cap = ncap;
    }
    ssize_t k = ::read(fd, r.data.get() + r.size, cap - r.size);
    if (k < 0) {
      if (errno == EINTR) continue;
      platform::throwErrno(operation, path);
    }
    if (k == 0) break;
    r.size += static_cast<std::size_t>(k);
  }
  file.close(path, operation);
  return r;
}

}  // namespace

// The total length is not known up front, so an overlong count shows only when the input runs out.
Maybe<IDXData> decodeIDX(const LazyByteString& bytes) {
  Get in(platform::chunkFeed(bytes));
  return decodeWith(Internal::getIDXData, in);
}

// Header and elements are deferred separately, and each closure holds its own IDXData, so the
// result can outlive d.
LazyByteString encodeIDX(const IDXData& d) {
  auto header = Lazy<ByteString>::defer([d] {
    Put p;
    Internal::putHeader(p, d);
    return toByteString(p);
  });
  return LazyByteString(
      List<ByteString>::cons(std::move(header), List<ByteString>::lazy([d] { return elementChunksFrom(d, 0); })));
}

Maybe<IDXData> decodeIDXFile(const FilePath& path) {
  FileBytes f = readWholeFile(path, "decodeIDXFile");
  // With the whole size known, a header that promises too many elements is refused before any is
  // decoded.
  if (Internal::detail::claimsMoreThanPresent(f.data.get(), f.size)) return platform::Nothing;
  Get in(f.data.get(), f.size);
  return decodeWith(Internal::getIDXData, in);
}

void encodeIDXFile(const IDXData& d, const FilePath& path) {
  withOutputFile(path, "encodeIDXFile", [&](int fd) {
    Put p(static_cast<std::size_t>(chunkBytes) + 1024);
    Internal::putHeader(p, d);
    writeAll(fd, p.bytes(), path, "encodeIDXFile");
    Int n = valueCount(d);
    Int step = elementsPerChunk(d);
    for (Int from = 0; from < n; from += step) {
      // Drops what is already written, the header on the first pass and the previous chunk
      // afterwards; writeAll sends everything in p, so those bytes would otherwise go out again.
      p.take();
      Internal::putElements(p, d, from, std::min(n, from + step));
      writeAll(fd, p.bytes(), path, "encodeIDXFile");
    }
  });
}

Maybe<IDXLabels> decodeIDXLabels(const LazyByteString& bytes) {
  Get in(platform::chunkFeed(bytes));
  return decodeWith(Internal::getIDXLabels, in);
}

// Unlike arrays, the labels are encoded as a single chunk, built when the list is first read.
LazyByteString encodeIDXLabels(const IDXLabels& labels) {
  return LazyByteString(List<ByteString>::lazy([labels] {
    Put p;
    Internal::putIDXLabels(p, labels);
    return List<ByteString>{toByteString(p)};
  }));
}

Maybe<IDXLabels> decodeIDXLabelsFile(const FilePath& path) {
  FileBytes f = readWholeFile(path, "decodeIDXLabelsFile");
  if (Internal::detail::labelsClaimMoreThanPresent(f.data.get(), f.size)) return platform::Nothing;
  Get in(f.data.get(), f.size);
  return decodeWith(Internal::getIDXLabels, in);
}

void encodeIDXLabelsFile(const IDXLabels& labels, const FilePath& path) {
  withOutputFile(path, "encodeIDXLabelsFile", [&](int fd) {
    Put p;
    Internal::putIDXLabels(p, labels);
    writeAll(fd, p.bytes(), path, "encodeIDXLabelsFile");
  });
}

}  // namespace Data::IDX

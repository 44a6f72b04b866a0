// Where a layout puts its elements when it is read at once: a string or a handle.
#pragma once

#include "layout.hpp"

#include <cstring>
#include <mutex>

#include "platform/handle.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

#pragma GCC visibility push(hidden)

// A byte buffer for output, kept per thread between uses so that its pages are written again
// rather than fresh ones faulted in (a use that starts while another is running gets its own).
struct OutBuffer {
  std::unique_ptr<char[]> data;
  std::size_t cap = 0;
};
inline thread_local OutBuffer spareOut QUILLON_TLS;

// TextOut writes the characters of each element straight into a buffer, added to the string
// by finish when the loop stops (displayS of a layout that nothing else refers to); the loop stops only
// at the end or where it goes on as another stream, left in rest.
struct TextOut {
  String& s;
  std::size_t extra;  // room to leave in s after the text (for what the caller adds)
  OutBuffer b;
  char* at;     // where the next byte goes
  char* limit;  // the end of the buffer
  SimpleDoc rest = SimpleDoc::SEmpty();

  TextOut(String& out, std::size_t extraRoom) : s(out), extra(extraRoom), b(std::move(spareOut)) {
    spareOut.cap = 0;
    if (b.cap == 0) {
      b.cap = std::size_t(1) << 16;
      b.data = std::make_unique_for_overwrite<char[]>(b.cap);
    }
    at = b.data.get();
    limit = at + b.cap;
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  ~TextOut() {
    constexpr std::size_t keep = std::size_t(1) << 24;
    if (b.cap <= keep && spareOut.cap == 0) spareOut = std::move(b);
  }
  // Adds what was written to the string (once the loop has stopped).
  void finish() {
    std::size_t n = static_cast<std::size_t>(at - b.data.get());
    s.reserve(s.size() + n + extra);
    s.append(b.data.get(), n);
  }

  [[gnu::always_inline]] char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit - at) < n) [[unlikely]]
      grow(n);
    char* p = at;
    at += n;
    return p;
  }
  [[gnu::noinline]] void grow(std::size_t n) {
    std::size_t used = static_cast<std::size_t>(at - b.data.get());
    std::size_t cap = std::max(b.cap * 2, used + n);
    auto d = std::make_unique_for_overwrite<char[]>(cap);
    std::memcpy(d.get(), b.data.get(), used);
    b.data = std::move(d);
    b.cap = cap;
    at = b.data.get() + used;
    limit = b.data.get() + cap;
  }
  void put(const String& t) {
    if (!t.empty()) std::memcpy(room(t.size()), t.data(), t.size());
  }
  bool chr(platform::Char c) {
    if (c < 0x80) {
      *room(1) = static_cast<char>(c);
    } else {
      String e;
      platform::utf8Append(c, e);
      put(e);
    }
    return false;
  }
  bool txt(const Doc&, const DocNode& dn, Int) {
    put(static_cast<const TextNode&>(dn).s);
    return false;
  }
  bool line(Int i) {
    std::size_t n = i > 0 ? static_cast<std::size_t>(i) : 0;
    char* p = room(n + 1);
    *p = '\n';
    std::memset(p + 1, ' ', n);
    return false;
  }
  bool sgr(const std::vector<SGR>& sgrs) {
    put(Codes::csi(Codes::sgrListToCode(sgrs), Codes::sgrFinal()));
    return false;
  }
  void end(const SNodePtr& e) { rest = SimpleDoc(e); }
  void stream(SimpleDoc r) { rest = std::move(r); }
  void beforeCall() {}
};

// HandleOut writes the characters of each element to a handle (displayIO of a layout that
// nothing else refers to). Whole elements are gathered and handed to the handle together, but
// always before the caller's code can run (a function of the document, the computation of a
// deferred part: see syncOutput) and before an error is raised, so nothing can tell the
// difference from writing each element at once; an unbuffered handle gets each element at once.
struct HandleOut {
  static constexpr std::size_t kRoom = std::size_t(1) << 16;
  const platform::Handle& h;
  std::size_t batch;  // bytes gathered before they are handed on (at most kRoom)
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(kRoom);
  char* at = data.get();
  SimpleDoc rest = SimpleDoc::SEmpty();
  HandleOut* outer;  // the syncOutput target this one stands in for

  HandleOut(const platform::Handle& handle, std::size_t batchBytes);
  HandleOut(const HandleOut&) = delete;
  HandleOut& operator=(const HandleOut&) = delete;
  ~HandleOut();

  void sync() {
    if (at == data.get()) return;
    std::string_view v(data.get(), static_cast<std::size_t>(at - data.get()));
    at = data.get();
    h.putStr(v);
  }
  // Room for n more bytes of the element being written; null when it cannot be gathered.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(data.get() + kRoom - at) < n) [[unlikely]] {
      sync();
      if (n > kRoom) return nullptr;
    }
    char* p = at;
    at += n;
    return p;
  }
  void put(const char* p, std::size_t n) {
    if (char* r = room(n))
      std::memcpy(r, p, n);
    else
      h.putStr(std::string_view(p, n));
  }
  void done() {
    if (static_cast<std::size_t>(at - data.get()) >= batch) sync();
  }
  bool chr(platform::Char c) {
    if (c < 0x80) {
      *room(1) = static_cast<char>(c);
    } else {
      String e;
      platform::utf8Append(c, e);
      put(e.data(), e.size());
    }
    done();
    return false;
  }
  bool txt(const Doc&, const DocNode& dn, Int) {
    const String& t = static_cast<const TextNode&>(dn).s;
    put(t.data(), t.size());
    done();
    return false;
  }
  bool line(Int i) {
    std::size_t n = i > 0 ? static_cast<std::size_t>(i) : 0;
    if (char* p = room(n + 1)) {
      *p = '\n';
      std::memset(p + 1, ' ', n);
    } else {
      String l(n + 1, ' ');
      l[0] = '\n';
      h.putStr(l);
    }
    done();
    return false;
  }
  bool sgr(const std::vector<SGR>& sgrs) {
    String code = Codes::setSGRCode(sgrs);
    put(code.data(), code.size());
    done();
    return false;
  }
  void end(const SNodePtr& e) { rest = SimpleDoc(e); }
  void stream(SimpleDoc r) { rest = std::move(r); }
  void beforeCall() { sync(); }
};

// The HandleOut of this thread whose gathered output goes out before a deferred part is computed.
constinit inline thread_local HandleOut* syncTarget QUILLON_TLS = nullptr;

inline HandleOut::HandleOut(const platform::Handle& handle, std::size_t batchBytes)
    : h(handle), batch(std::min(batchBytes, kRoom)), outer(syncTarget) {
  syncTarget = this;
}
inline HandleOut::~HandleOut() { syncTarget = outer; }

#pragma GCC visibility pop

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal

// Output: displaying a stream as a string or on a handle, and the compact and plain forms.
#include "output.hpp"

#include <string>

#include "platform/error.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

// ---- output -----------------------------------------------------------------------------------------

namespace {

const std::string& sFailMessage() {
  static const std::string m = "@SFail@ can not appear uncaught in a rendered @SimpleDoc@";
  return m;
}

// Both callers share the message and the place, and only the line number in the call site differs.
platform::FatalError sFailError(int line) {
  return platform::FatalError(
      sFailMessage(),
      platform::CallSite{"error", platform::SrcLoc{FAMILY_PACKAGE, "Text.PrettyPrint.ANSI.Quillon.Internal",
                                                   "./Text/PrettyPrint/ANSI/Quillon/Internal", line, 31, line, 36}});
}

// The error is built on the first failing call and kept; each throw sends out a copy of it.
[[noreturn]] void failDisplayS() {
  static const platform::FatalError e = sFailError(1141);
  throw e;
}

}  // namespace

namespace {
[[noreturn]] void failDisplayIO() {
  static const platform::FatalError e = sFailError(1159);
  throw e;
}
}  // namespace

// The test for n <= 0 comes before the cast, since a negative number cast to size_t would ask for
// an enormous string.
String spaces(Int n) { return n <= 0 ? String() : String(static_cast<std::size_t>(n), ' '); }
String indentation(Int n) { return spaces(n); }

// Walks the stream in a loop, so its length costs no stack depth. The tail is added once, at
// SEmpty; a stream that ends in SFail throws, and the text gathered so far is lost with out.
String displayS(SimpleDoc s, const String& tail) {
  String out;
  SimpleDoc cur = std::move(s);  // elements are let go once they are written
  for (;;) {
    // A layout that only this call reads writes its elements here without building them.
    if (std::shared_ptr<Producer> p = takeLayout(cur)) {
      // The size of the tail goes along so that finish reserves room for it too, and adding it at
      // SEmpty need not grow the string again.
      TextOut direct(out, tail.size());
      runLayout(*p, direct);
      // This must come before the loop goes on: later elements are appended to out directly and
      // would otherwise stand ahead of this text.
      direct.finish();
      cur = std::move(direct.rest);
      continue;
    }
    const SNode& e = cur.node();
    switch (e.kind) {
      case SimpleDocKind::SFail: failDisplayS();
      case SimpleDocKind::SEmpty: out += tail; return out;
      case SimpleDocKind::SChar:
        // Below 0x80 a character is its own single UTF-8 byte; U+00E9, for example, needs the two
        // bytes C3 A9.
        if (e.ch < 0x80)
          out += static_cast<char>(e.ch);
        else
          platform::utf8Append(e.ch, out);
        break;
      case SimpleDocKind::SText: out += e.text(); break;
      case SimpleDocKind::SLine:
        out += '\n';
        if (e.length > 0) out.append(static_cast<std::size_t>(e.length), ' ');
        break;
      case SimpleDocKind::SSGR: out += Codes::csi(Codes::sgrListToCode(e.sgrs), Codes::sgrFinal()); break;
    }
    // Replacing cur can free the node that e refers to, so e must not be used after this step.
    SimpleDoc next = DocAccess::next(cur);
    cur = std::move(next);
  }
}

void displayIO(const platform::Handle& h, SimpleDoc s) {
  SimpleDoc cur = std::move(s);  // only the element being written is held
  std::string buf;
  // With a batch of 0 the test in HandleOut::done holds after each element, so each is handed on
  // at once; otherwise about 32 KiB gather first.
  const std::size_t batch = h.getBuffering() == platform::BufferMode::NoBuffering ? 0 : std::size_t(1) << 15;
  for (;;) {
    // A layout that only this call reads writes its elements to the handle as it goes.
    if (std::shared_ptr<Producer> p = takeLayout(cur)) {
      HandleOut direct(h, batch);
      try {
        runLayout(*p, direct);
      } catch (...) {
        // A second failure, from the handle, is dropped here so that the throw below still passes
        // on the layout's own error.
        try {
          direct.sync();  // what was laid out before the error
        } catch (...) {
        }
        throw;
      }
      // The destructor of HandleOut does not write, so bytes still gathered would be lost without
      // this call.
      direct.sync();
      cur = std::move(direct.rest);
      continue;
    }
    const SNode& e = cur.node();
    switch (e.kind) {
      case SimpleDocKind::SFail: failDisplayIO();
      case SimpleDocKind::SEmpty: return;
      case SimpleDocKind::SChar: h.putChar(e.ch); break;
      case SimpleDocKind::SText: h.putStr(e.text()); break;
      case SimpleDocKind::SLine:
        // Newline and indentation go out in one call, and buf keeps its memory from line to line.
        buf.assign(1, '\n');
        if (e.length > 0) buf.append(static_cast<std::size_t>(e.length), ' ');
        h.putStr(buf);
        break;
      case SimpleDocKind::SSGR: h.putStr(Codes::setSGRCode(e.sgrs)); break;
    }
    SimpleDoc next = DocAccess::next(cur);
    cur = std::move(next);
  }
}

// The target is null when no HandleOut is alive in this thread, and then nothing is waiting to be
// written.
void syncOutput() {
  if (syncTarget != nullptr) syncTarget->sync();
}

void hPutDoc(const platform::Handle& h, const Doc& d) { displayIO(h, renderPretty(0.4f, 80, d)); }
void putDoc(const Doc& d) { hPutDoc(platform::stdoutHandle(), d); }

namespace {

// The closure holds its own copy of d, so the part outlives the caller's reference and is stripped
// only when it is needed.
Doc plainLater(const Doc& d) {
  return Doc::defer([d] { return plain(d); });
}

}  // namespace

SimpleDoc renderCompact(Doc x) {
  auto env = std::make_shared<Env>();
  env->w = 0;
  env->r = 0;
  env->compact = true;
  return startLayout(std::move(env), std::move(x));
}

// Strips one layer per call and defers the parts below, so a deep document does not recurse here.
// Style wrappers are peeled in the loop: red(bold(text)) takes two turns and returns the text node
// itself.
Doc plain(const Doc& x0) {
  Doc x = x0;
  for (;;) {
    const DocNode& d = x.node();
    switch (d.kind) {
      case DocKind::Fail:
      case DocKind::Empty:
      case DocKind::Char:
      case DocKind::Text:
      case DocKind::Line: return x;
      case DocKind::FlatAlt: return Doc::FlatAlt(plainLater(d.first()), plainLater(d.second()));
      case DocKind::Cat: return Doc::Cat(plainLater(d.first()), plainLater(d.second()));
      case DocKind::Union: return Doc::Union(plainLater(d.first()), plainLater(d.second()));
      case DocKind::Nest: return Doc::Nest(d.indent(), plainLater(d.first()));
      // The closure keeps the node, not the reference d, which would dangle once x is gone. What
      // the function returns is stripped after each call, because it may bring new styles.
      case DocKind::Column: return Doc::Column([node = x.ptr()](Int k) { return plain(node->intFn()(k)); });
      case DocKind::Nesting: return Doc::Nesting([node = x.ptr()](Int i) { return plain(node->intFn()(i)); });
      case DocKind::Columns: return Doc::Columns([node = x.ptr()](Maybe<Int> w) { return plain(node->widthFn()(w)); });
      case DocKind::Color:
      case DocKind::Intensify:
      case DocKind::Italicize:
      case DocKind::Underline: {
        // The child is copied out first, because d lives in the node that x may release when it is
        // assigned.
        Doc a = d.first();
        x = std::move(a);
        continue;
      }
      // With the styles gone there is no format to go back to.
      case DocKind::RestoreFormat: return empty();
    }
    __builtin_unreachable();
  }
}

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal

/*
 * Composes a nested record from small document helpers and renders it at several widths, then
 * compactly without styles. Line breaks are chosen at rendering time, so the same document serves
 * for each layout.
 */
#include <Text/PrettyPrint/ANSI/Quillon.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "demo.hpp"

namespace {

using namespace Text::PrettyPrint::ANSI::Quillon;

// The soft line before the value lets it stay beside the key if it fits, or move to the next line
// indented by 2.
Doc field(const std::string& key, Doc value) {
  return Doc::Cat(text(key + " ="), nest(2, catSoftline(empty(), std::move(value))));
}

// group tries the whole record on one line first; if that is too wide, its line breaks take
// effect.
Doc record(const std::string& name, const std::vector<Doc>& fields) {
  return group(nest(2, catLine(bold(blue(text(name))), encloseSep(text("{ "), text(" }"), text(", "), fields))));
}

}  // namespace

DEMO_SECTION("15", "tintdoc: a styled document laid out at three widths") {
  Doc home = record("Address",
                    {field("city", green(dquotes(text("Greater London")))), field("zip", green(dquotes(text("N1"))))});
  Doc person = record("Person", {field("name", green(dquotes(text("Ada")))), field("age", int_(36)),
                                 field("tags", list({text("math"), underline(text("poetry"))})), field("home", home)});
  std::fflush(stdout);  // this section writes through the platform's standard output handle
  const platform::Handle& out = platform::stdoutHandle();
  out.putStr("putDoc (ribbon 0.4, width 80):\n");
  // Joining an empty document with a line ends the output with a newline.
  putDoc(catLine(person, empty()));
  for (platform::Int w : {80, 40, 20}) {
    out.putStr("renderSmart, ribbon 1.0, width " + std::to_string(w) + ":\n");
    displayIO(out, renderSmart(1.0f, w, catLine(person, empty())));
  }
  out.putStr("renderCompact of the plain document:\n");
  displayIO(out, renderCompact(catLine(plain(person), empty())));
  out.putStr("show of a small document: " + platform::show(catSpace(red(text("red")), text("plain"))) + "\n");
  // main prints through stdio after this section, so the handle's buffer has to be emptied first
  // to keep the order.
  platform::stdoutHandle().flush();
}

// Documents and layouts own the functions they keep: each operation taking a function is called
// with a temporary function object whose state dies with the call, and the document is laid out
// and written afterwards.
#include <Text/PrettyPrint/ANSI/Quillon.hpp>

#include <captures.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Text::PrettyPrint::ANSI::Quillon;
using platform::Int;
using test_support::holding;

// s and the number, as text.
Doc tagged(const std::string& s, Int n) { return text(s + std::to_string(n)); }
std::string render(const Doc& d) { return displayS(renderPretty(1.0f, 80, d)); }

TEST(TintdocCaptures, DocumentsHoldingFunctions) {
  test_support::runCaptureCases({
      {"column",
       [] {
         // The held string comes first and the column second: "ab" and the space from hsep take
         // columns 0 to 2, so tagged gets 3.
         Doc d = hsep({text("ab"), column(holding(std::string("c"), tagged))});
         return render(d);
       },
       "ab c3"},
      {"nesting",
       [] {
         Doc d = nest(2, nesting(holding(std::string("n"), tagged)));
         return render(d);
       },
       "n2"},
      {"columns",
       [] {
         // The function receives the page width as a Maybe; -1 would show up in the text if none
         // were given. Here render passes 80.
         Doc d = columns(holding(std::string("w"), [](const std::string& s, const platform::Maybe<Int>& w) {
           return tagged(s, w.value_or(-1));
         }));
         return render(d);
       },
       "w80"},
      {"width",
       [] {
         // The number is the column after "abc" minus the one before it, 3 - 0.
         Doc d = width(text("abc"), holding(std::string("w"), tagged));
         return render(d);
       },
       "abcw3"},
      {"defer",
       [] {
         Doc d = Doc::defer(holding(std::string("deferred"), [](const std::string& s) { return text(s); }));
         return render(d);
       },
       "deferred"},
      {"fold",
       [] {
         // Three parts mean two calls of the function, so the held "+" has to survive the first
         // one.
         Doc d = fold(holding(std::string("+"),
                              [](const std::string& s, const Doc& a, const Doc& b) {
                                return hcat({a, text(s), b});
                              }),
                      {text("a"), text("b"), text("c")});
         return render(d);
       },
       "a+b+c"},
      {"renderFits",
       [] {
         // With the held 0 added, the predicate answers as fits1 does. At width 3 the group "a b"
         // just fits, while "cc dd" needs 5 columns and breaks. The temporary is gone before
         // displayS reads the layout, so the layout must own its copy.
         SimpleDoc s =
             renderFits(holding(Int{0}, [](Int extra, Int p, Int m, Int rw,
                                           const SimpleDoc& rest) { return fits1(p, m, rw + extra, rest); }),
                        1.0f, 3, vcat({group(vsep({text("a"), text("b")})), group(vsep({text("cc"), text("dd")}))}));
         return displayS(s);
       },
       "a b\ncc\ndd"},
  });
}

}  // namespace

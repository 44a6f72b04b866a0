// libFuzzer target: the parsers of terminal replies (cursor position, colours) on arbitrary
// text. A reply has at most one parse; each parse leaves a suffix of the reply, and the value
// written back as a reply by the sequence builders, followed by that suffix, parses to the same
// value and suffix.
#include <System/Console/ANSI/Codes.hpp>
#include <System/Console/ANSI/Unix.hpp>

#include <cstdio>
#include <string>

#include "fuzz_support.hpp"

using namespace System::Console::ANSI;
using Codes::ConsoleLayer;
using fuzz_support::check;

namespace {

template <class T>
void suffixes(std::string_view reply, const platform::Parses<T>& parses) {
  check(parses.size() <= 1, "two parses of one reply");
  for (const auto& p : parses)
    check(p.second.data() >= reply.data() && p.second.data() + p.second.size() == reply.data() + reply.size(),
          "a parse leaves what is not a suffix of the reply");
}

template <class T>
bool found(const platform::Parses<T>& parses, const T& v, std::string_view rest) {
  for (const auto& p : parses)
    if (p.first == v && p.second == rest) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  const auto position = Unix::cursorPosition();
  const auto at = position(reply);
  suffixes(reply, at);
  for (const auto& [rc, rest] : at) {
    check(rc.first >= 0 && rc.second >= 0, "negative position");
    const std::string again = Codes::csi({rc.first, rc.second}, "R") + std::string(rest);
    check(found(position(again), rc, std::string_view(again).substr(again.size() - rest.size())),
          "position round trip");
  }

  for (ConsoleLayer layer : {ConsoleLayer::Foreground, ConsoleLayer::Background}) {
    const auto colour = Unix::layerColor(layer);
    const auto got = colour(reply);
    suffixes(reply, got);
    for (const auto& [rgb, rest] : got) {
      char digits[32];
      std::snprintf(digits, sizeof digits, "rgb:%04x/%04x/%04x", unsigned{rgb.channelRed}, unsigned{rgb.channelGreen},
                    unsigned{rgb.channelBlue});
      const std::string again = Codes::osc(layer == ConsoleLayer::Foreground ? "10" : "11", digits) + std::string(rest);
      check(found(colour(again), rgb, std::string_view(again).substr(again.size() - rest.size())), "colour round trip");
    }
  }
  return 0;
}

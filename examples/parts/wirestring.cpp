/*
 * Encodes strict and chunked text to bytes and reads it back, then tries input that is cut short
 * and input that is not valid UTF-8. Decoding reports failure through its left side, while invalid
 * text raises an exception when it is used.
 */
#include <Data/Serialize/Text.hpp>

#include <cstdio>

#include "demo.hpp"

namespace {
std::string hex(const platform::ByteString& b) {
  std::string s;
  for (unsigned char c : b) {
    char x[4];
    std::snprintf(x, sizeof x, "%02X ", c);
    s += x;
  }
  return s;
}
}  // namespace

DEMO_SECTION("45", "wirestring: UTF-8 text through the Serialize interface") {
  using namespace platform;
  // Six characters in ten bytes: three plain letters, a two-byte letter, a blank and a four-byte
  // symbol.
  Text word("caf\xc3\xa9 \xf0\x9f\x98\x80");
  ByteString wire = serialize::encode(word);
  std::printf("%s (%zu characters) -> %s\n", show(word).c_str(), word.length(), hex(wire).c_str());
  auto back = serialize::decode<Text>(wire);
  std::printf("read back: %s\n", show(*back.right()).c_str());

  LazyText chunked = LazyText::fromChunks({Text("ab"), Text("cd")});
  std::printf("chunked %s -> %s\n", show(chunked).c_str(), hex(serialize::encode(chunked)).c_str());
  std::printf("too short: %s\n", serialize::decode<Text>(wire.take(5)).left().c_str());

  // FF never occurs in UTF-8, so the payload is written as a ByteString and then read as text.
  ByteString bad = runPutBytes([](Put& p) { Serialize<ByteString>::put(p, ByteString(std::string("\xff"))); });
  auto strictBad = serialize::decode<Text>(bad);
  std::printf("payload FF reads as strict text: %s; using it: ", strictBad.isRight() ? "ok" : "failed");
  // The try surrounds the use, not the decoding, because that is where the bad byte comes to
  // light.
  try {
    (void)strictBad.right()->sizeBytes();
  } catch (const UnicodeException& e) {
    std::printf("%s\n", e.what());
  }
  auto lazyBad = serialize::decode<LazyText>(bad);
  std::printf("payload FF reads as chunked text: %s; using it: ", lazyBad.isRight() ? "ok" : "failed");
  try {
    (void)lazyBad.right().toStrict();
  } catch (const UnicodeException& e) {
    std::printf("%s\n", e.what());
  }
}

/*
 * Splits text into lexemes and turns them into numbers, characters, strings, booleans and unit. A
 * reader takes a position and returns a list of results, each a value with the position after it;
 * an empty list means no parse. Readers pick a lexeme by its kind and pass its text to the
 * conversion functions, with shared helpers dealing with signs and parentheses. A memo table,
 * found through currentReadMemo, can hold results by reader, precedence and position for one text.
 */
#include "platform/read.hpp"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

#include "platform/integer.hpp"
#include "platform/utf8.hpp"

namespace platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isSymbol(char c) { return c != 0 && std::string_view("!#$%&*+./<=>?@\\^|-~:").find(c) != std::string_view::npos; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character of a literal at i (an escape or one UTF-8 character). escapedByte is set when
// it was a \xHH escape, whose value is a byte in a string and a code point in a character.
bool literalChar(std::string_view s, std::size_t& i, Char& c, bool& escapedByte) {
  escapedByte = false;
  if (i >= s.size()) return false;
  unsigned char b = static_cast<unsigned char>(s[i]);
  // Raw control characters must be written as escapes, so a literal can't run over a line end.
  if (b < 0x20 || b == 0x7f) return false;
  if (b != '\\') {
    std::size_t n = utf8DecodeOne(s.substr(i), c);
    if (n == 0) return false;
    i += n;
    return true;
  }
  if (i + 1 >= s.size()) return false;
  char e = s[i + 1];
  i += 2;
  switch (e) {
    case '\\': c = '\\'; return true;
    case '"': c = '"'; return true;
    case '\'': c = '\''; return true;
    case 'n': c = '\n'; return true;
    case 't': c = '\t'; return true;
    case 'r': c = '\r'; return true;
    case 'a': c = '\a'; return true;
    case 'b': c = '\b'; return true;
    case 'f': c = '\f'; return true;
    case 'v': c = '\v'; return true;
    case 'x': {
      // Exactly two digits are taken: \x414 is the character 0x41 followed by the digit 4.
      if (i + 2 > s.size()) return false;
      int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<Char>(hi * 16 + lo);
      i += 2;
      escapedByte = true;
      return true;
    }
    case 'U': {  // eight hexadecimal digits: any value of a Char, a code point or not
      if (i + 8 > s.size()) return false;
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        int h = hexValue(s[i + k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(h);
      }
      c = static_cast<Char>(v);
      i += 8;
      return true;
    }
    default: return false;
  }
}

// Gives strtod_l and strtof_l a locale whose decimal point is '.', whatever locale the process has
// set. It is created once and kept.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

// Skips white space, then takes one lexeme; end is the position just after it. Text that is used
// up gives an End lexeme, while nullopt means a broken literal or a character that begins no
// lexeme, such as ';'.
std::optional<Lexeme> lexAt(std::string_view s, std::size_t pos) {
  while (pos < s.size() && isSpace(s[pos])) ++pos;
  Lexeme l;
  if (pos >= s.size()) {
    l.kind = Lexeme::End;
    l.end = s.size();
    return l;
  }
  char c = s[pos];
  std::size_t i = pos;
  // Brackets and commas stand alone, so "()" is two lexemes, while a run of symbols below is one.
  if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',') {
    l.kind = Lexeme::Punct;
    l.text = std::string(1, c);
    l.end = pos + 1;
    return l;
  }
  // A minus sign lands here too: "-5" is the Punct "-" and then the Number "5", so numbers come
  // out unsigned.
  if (isSymbol(c)) {
    while (i < s.size() && isSymbol(s[i])) ++i;
    l.kind = Lexeme::Punct;
    l.text = std::string(s.substr(pos, i - pos));
    l.end = i;
    return l;
  }
  if (isAlpha(c)) {
    while (i < s.size() && (isAlpha(s[i]) || isDigit(s[i]) || s[i] == '\'')) ++i;
    l.kind = Lexeme::Ident;
    l.text = std::string(s.substr(pos, i - pos));
    l.end = i;
    return l;
  }
  if (isDigit(c)) {
    while (i < s.size() && isDigit(s[i])) ++i;
    // The point counts only with a digit after it: "1.5" is one Number, but "1." ends after the 1.
    if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
      ++i;
      while (i < s.size() && isDigit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      // j looks ahead, and i follows only when the exponent has a digit. "2e+5" is one Number;
      // "2e+" gives the Number "2" and leaves "e+" unread.
      std::size_t j = i + 1;
      if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
      if (j < s.size() && isDigit(s[j])) {
        while (j < s.size() && isDigit(s[j])) ++j;
        i = j;
      }
    }
    l.kind = Lexeme::Number;
    l.text = std::string(s.substr(pos, i - pos));
    l.end = i;
    return l;
  }
  if (c == '\'') {
    ++i;
    Char ch;
    bool byte;
    if (i < s.size() && s[i] == '\'') return std::nullopt;
    if (!literalChar(s, i, ch, byte)) return std::nullopt;
    if (i >= s.size() || s[i] != '\'') return std::nullopt;
    l.kind = Lexeme::CharLit;
    l.ch = ch;
    l.end = i + 1;
    return l;
  }
  if (c == '"') {
    ++i;
    std::string bytes;
    for (;;) {
      if (i >= s.size()) return std::nullopt;
      if (s[i] == '"') break;
      Char ch;
      bool byte;
      if (!literalChar(s, i, ch, byte)) return std::nullopt;
      // An escaped byte goes in as it is, without UTF-8 encoding, so the text may hold bytes that
      // are not valid UTF-8.
      if (byte)
        bytes += static_cast<char>(ch);
      else
        utf8Append(ch, bytes);
    }
    l.kind = Lexeme::StringLit;
    l.text = std::move(bytes);
    l.end = i + 1;
    return l;
  }
  return std::nullopt;
}

// The whole text must be digits and fit: from_chars reports overflow, so 18446744073709551615 is
// read and 18446744073709551616 gives nullopt.
std::optional<std::uint64_t> readDecimalU64(std::string_view digits) {
  std::uint64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::optional<Integer> readDecimalInteger(std::string_view digits) {
  // set_str would also take a sign or white space, so the text is checked first. This also turns
  // away Number lexemes such as "1.5" and "1e3".
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  Integer v;
  if (v.set_str(std::string(digits), 10) != 0) return std::nullopt;
  return v;
}

// Correctly rounded; out-of-range magnitudes become infinity or zero.
std::optional<double> readDoubleText(std::string_view number) {
  // Copied because strtod_l needs a terminating zero, which a string_view doesn't promise.
  std::string t(number);
  char* end = nullptr;
  double v = strtod_l(t.c_str(), &end, cLocale());
  if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

// Converts straight to float; going through double would round twice and could give a different
// last bit.
std::optional<float> readFloatText(std::string_view number) {
  std::string t(number);
  char* end = nullptr;
  float v = strtof_l(t.c_str(), &end, cLocale());
  if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

std::optional<std::u32string> decodeStringChars(std::string_view bytes) {
  std::u32string r;
  std::size_t i = 0;
  while (i < bytes.size()) {
    Char c;
    std::size_t n = utf8DecodeOne(bytes.substr(i), c);
    if (n == 0) return std::nullopt;
    r += c;
    i += n;
  }
  return r;
}

namespace {

template <class T, class Conv>
ReadResults<T> readReal(int d, std::string_view s, std::size_t pos, Conv conv) {
  return detail::read::readSigned<T>(d, s, pos, [&](const Lexeme& l, bool negative) -> std::optional<T> {
    std::optional<T> v;
    if (l.kind == Lexeme::Number) v = conv(l.text);
    if (l.kind == Lexeme::Ident && l.text == "NaN") v = std::numeric_limits<T>::quiet_NaN();
    if (l.kind == Lexeme::Ident && l.text == "Infinity") v = std::numeric_limits<T>::infinity();
    // The sign is applied last, so it works alike for digits and Infinity, and -0 becomes negative
    // zero.
    if (v && negative) *v = -*v;
    return v;
  });
}

// One lexeme, in optional parentheses.
template <class T, class Conv>
ReadResults<T> readAtom(std::string_view s, std::size_t pos, Conv conv) {
  return detail::read::readParenAt<T>(0, s, pos, [&](std::size_t p, ReadResults<T>& out, int) {
    auto l = lexAt(s, p);
    if (!l) return;
    std::optional<T> v = conv(*l);
    if (v) out.emplace_back(std::move(*v), l->end);
  });
}

}  // namespace

ReadResults<Integer> Read<Integer>::readsPrec(int d, std::string_view s, std::size_t pos) {
  return detail::read::readSigned<Integer>(d, s, pos, [](const Lexeme& l, bool negative) -> std::optional<Integer> {
    if (l.kind != Lexeme::Number) return std::nullopt;
    std::optional<Integer> v = readDecimalInteger(l.text);
    if (v && negative) *v = -*v;
    return v;
  });
}

ReadResults<double> Read<double>::readsPrec(int d, std::string_view s, std::size_t pos) {
  return readReal<double>(d, s, pos, readDoubleText);
}

ReadResults<float> Read<float>::readsPrec(int d, std::string_view s, std::size_t pos) {
  return readReal<float>(d, s, pos, readFloatText);
}

ReadResults<bool> Read<bool>::readsPrec(int, std::string_view s, std::size_t pos) {
  return readAtom<bool>(s, pos, [](const Lexeme& l) -> std::optional<bool> {
    if (l.kind == Lexeme::Ident && l.text == "True") return true;
    if (l.kind == Lexeme::Ident && l.text == "False") return false;
    return std::nullopt;
  });
}

ReadResults<Char> Read<Char>::readsPrec(int, std::string_view s, std::size_t pos) {
  return readAtom<Char>(s, pos, [](const Lexeme& l) -> std::optional<Char> {
    if (l.kind == Lexeme::CharLit) return l.ch;
    return std::nullopt;
  });
}

ReadResults<std::vector<Char>> Read<Char>::readList(std::string_view s, std::size_t pos) {
  return detail::read::readParenAt<std::vector<Char>>(
      0, s, pos, [&](std::size_t p, ReadResults<std::vector<Char>>& out, int) {
        auto l = lexAt(s, p);
        // A string literal settles the matter: if its bytes aren't valid UTF-8 there is no result,
        // and the list form is not tried.
        if (l && l->kind == Lexeme::StringLit) {
          if (auto cs = decodeStringChars(l->text)) out.emplace_back(std::vector<Char>(cs->begin(), cs->end()), l->end);
          return;
        }
        detail::read::listBody<Char>(s, p, out);
      });
}

ReadResults<std::string> Read<std::string>::readsPrec(int, std::string_view s, std::size_t pos) {
  return readAtom<std::string>(s, pos, [](const Lexeme& l) -> std::optional<std::string> {
    // Hands over the bytes with no UTF-8 check, so "\xff" is read here but not as a list of Char.
    if (l.kind == Lexeme::StringLit) return l.text;
    return std::nullopt;
  });
}

ReadResults<Unit> Read<Unit>::readsPrec(int, std::string_view s, std::size_t pos) {
  return detail::read::readParenAt<Unit>(0, s, pos, [&](std::size_t p, ReadResults<Unit>& out, int) {
    if (detail::read::punct(s, p, "(") && detail::read::punct(s, p, ")")) out.emplace_back(unit, p);
  });
}

void detail::read::failRead(std::string_view problem, const std::string& type, std::string_view input) {
  // The first 40 characters (never a part of one), then "..." after the quote when cut.
  constexpr std::size_t shown = 40;
  std::size_t chars = 0;
  std::size_t cut = 0;
  while (cut < input.size()) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted. At the first byte of the
    // 41st character chars is 40, so the loop stops there; a text of exactly 40 characters is
    // shown whole.
    if ((static_cast<unsigned char>(input[cut]) & 0xC0) != 0x80 && chars++ == shown) break;
    ++cut;
  }
  std::string message = "read: ";
  message.append(problem).append(" of ").append(type).append(" from \"").append(input.substr(0, cut));
  message += cut < input.size() ? "\"..." : "\"";
  error(std::move(message));
}

namespace detail::read {

// Holds one entry per reader address, precedence and position. Values are type-erased, so whoever
// looks one up must know the type that was stored under that reader.
struct ReadMemo::Table {
  struct Key {
    const void* reader;
    int prec;
    std::size_t pos;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t x = reinterpret_cast<std::uintptr_t>(k.reader) ^ (static_cast<std::uint64_t>(k.pos) << 20) ^
                        static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.prec));
      x ^= static_cast<std::uint64_t>(k.pos) * 0x9e3779b97f4a7c15ULL;
      x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
      x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
      return static_cast<std::size_t>(x ^ (x >> 31));
    }
  };
  std::unordered_map<Key, std::shared_ptr<void>, KeyHash> entries;
};

ReadMemo::ReadMemo(std::string_view text) : text_(text) {}
// Defined here because destroying table_ needs the complete Table type.
ReadMemo::~ReadMemo() = default;

ReadMemoScope::ReadMemoScope(std::string_view s) : saved_(currentReadMemo) {
  // The memo is reused only for the same buffer, compared by address and length, not by content.
  // Positions from another text would otherwise find the wrong entries.
  if (!saved_ || saved_->text().data() != s.data() || saved_->text().size() != s.size()) {
    own_ = std::make_unique<ReadMemo>(s);
    currentReadMemo = own_.get();
  }
}
// Puts the former memo back before own_ is destroyed. Scopes must end in the reverse order of
// their start.
ReadMemoScope::~ReadMemoScope() { currentReadMemo = saved_; }

// Null means not stored yet. The table keeps its share of the entry, and storing the same key
// again can free it.
const void* ReadMemo::findEntry(const void* reader, int prec, std::size_t pos) const {
  if (!table_) return nullptr;
  auto it = table_->entries.find(Table::Key{reader, prec, pos});
  return it == table_->entries.end() ? nullptr : it->second.get();
}

void ReadMemo::storeEntry(const void* reader, int prec, std::size_t pos, std::shared_ptr<void> entry) {
  if (!table_) table_ = std::make_unique<Table>();
  table_->entries[Table::Key{reader, prec, pos}] = std::move(entry);
}

}  // namespace detail::read

}  // namespace platform

// Test-only: reads JSON text into the platform's value model through nlohmann's SAX parser,
// keeping every number exactly (from its digits).
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include <platform/json.hpp>

namespace testjson {

using platform::json::Member;
using platform::json::Value;

// "-12.5e-3" -> Scientific(-125, -4)
inline platform::Scientific parseNumber(const std::string& s) {
  // Digits from both sides of the point go into one string, and each fraction digit lowers exp by
  // one. For "-12.5e-3" digits becomes "125" with exp -1, and the written exponent takes it to -4.
  std::string digits;
  std::int64_t exp = 0;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') neg = true, ++i;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) digits += s[i];
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) digits += s[i], --exp;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) exp += std::stoll(s.substr(i + 1));
  // "0.025" leaves the digits "0025", so the base is given outright and the leading zeros carry no
  // meaning.
  platform::Integer c(digits, 10);
  return platform::Scientific(neg ? platform::Integer(-c) : c, exp);
}

// Builds the value from parser events with an explicit stack, one frame for each container still
// open. Scalars and finished containers both go through put, which hands them to the innermost
// frame or, with no frame left, to result.
class Reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value result;

  bool null() override { return put(Value::null()); }
  bool boolean(bool b) override { return put(Value::boolean(b)); }
  bool number_integer(number_integer_t v) override { return put(Value::number(platform::Scientific::fromInt(v))); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value::number(platform::Scientific::fromUInt(v))); }
  // The double is ignored because it may have lost digits; the token's own text is parsed instead.
  // Integers too large for 64 bits also arrive here.
  bool number_float(number_float_t, const string_t& s) override { return put(Value::number(parseNumber(s))); }
  bool string(string_t& s) override { return put(Value::string(platform::Text(std::move(s)))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    frames_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() override {
    // The frame must come off the stack before put runs, so that the finished object lands in its
    // parent and not in itself.
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return put(Value::object(std::move(f.members)));
  }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool end_array() override {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return put(Value::array(std::move(f.items)));
  }
  // Throwing here is what lets read ignore the result of sax_parse.
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) override {
    throw std::runtime_error("invalid JSON at " + std::to_string(pos) + ": " + e.what());
  }

 private:
  struct Frame {
    bool array;
    std::vector<Value> items;
    std::vector<Member> members;
    std::string key;
  };
  bool put(Value v) {
    if (frames_.empty())
      result = std::move(v);
    else if (frames_.back().array)
      frames_.back().items.push_back(std::move(v));
    else
      frames_.back().members.emplace_back(platform::Text(std::move(frames_.back().key)), std::move(v));
    return true;
  }
  std::vector<Frame> frames_;
};

template <class Input>
Value read(const Input& text) {
  Reader r;
  nlohmann::json::sax_parse(text, &r);
  return std::move(r.result);
}

}  // namespace testjson

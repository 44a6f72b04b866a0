// Terminal value types: SGR settings, colours, intensities, underlining, blinking and layers,
// the true-colour value with its 8-bit sRGB conversion, and the RGB triple.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

namespace System::Console::ANSI::Types {

enum class Color : std::uint8_t { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };
enum class ColorIntensity : std::uint8_t { Dull, Vivid };
enum class ConsoleLayer : std::uint8_t { Foreground, Background };
enum class BlinkRate : std::uint8_t { BlinkSlow, BlinkFast, BlinkOff };
enum class Underlining : std::uint8_t { SingleUnderline, TwinUnderline, NoUnderline };
enum class ConsoleIntensity : std::uint8_t { BoldIntensity, DimIntensity, NormalIntensity };

// A red, green and blue triple.
template <class T>
struct RGB {
  T channelRed{};
  T channelGreen{};
  T channelBlue{};

  friend bool operator==(const RGB&, const RGB&) = default;
};

// A colour held as linear RGB with single-precision components.
struct Colour {
  float red = 0;
  float green = 0;
  float blue = 0;

  friend bool operator==(const Colour&, const Colour&) = default;
};

namespace detail {
inline float srgbDecode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
inline std::uint8_t srgbEncode8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  float scaled = std::nearbyint(255.0f * std::min(e, 1.0f));
  return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}
}  // namespace detail

// A colour from gamma-encoded sRGB components in [0, 1].
inline Colour sRGB(float r, float g, float b) {
  return Colour{detail::srgbDecode(r), detail::srgbDecode(g), detail::srgbDecode(b)};
}
// A colour from 8-bit sRGB components.
inline Colour sRGB24(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return sRGB(r / 255.0f, g / 255.0f, b / 255.0f);
}
// The 8-bit sRGB components of a colour: gamma-encoded, rounded, clamped to 0..255.
inline RGB<std::uint8_t> toSRGB24(const Colour& c) {
  return RGB<std::uint8_t>{detail::srgbEncode8(c.red), detail::srgbEncode8(c.green), detail::srgbEncode8(c.blue)};
}

// The SGR settings, in declaration order (the variant index is the constructor number), each with
// the parameters it is written as.

// All attributes back to the terminal's defaults (parameter 0).
struct Reset {
  friend bool operator==(const Reset&, const Reset&) = default;
};
// Bold (1), dim (2) or normal (22).
struct SetConsoleIntensity {
  ConsoleIntensity intensity;
  friend bool operator==(const SetConsoleIntensity&, const SetConsoleIntensity&) = default;
};
// Italics on (3) or off (23).
struct SetItalicized {
  bool on;
  friend bool operator==(const SetItalicized&, const SetItalicized&) = default;
};
// Single (4), twin (21) or no underline (24).
struct SetUnderlining {
  Underlining underlining;
  friend bool operator==(const SetUnderlining&, const SetUnderlining&) = default;
};
// Slow (5), fast (6) or no blinking (25).
struct SetBlinkRate {
  BlinkRate blinkRate;
  friend bool operator==(const SetBlinkRate&, const SetBlinkRate&) = default;
};
// Shown (28) or concealed (8).
struct SetVisibility {
  bool visible;
  friend bool operator==(const SetVisibility&, const SetVisibility&) = default;
};
// Foreground and background swapped (7) or not (27).
struct SetSwapColors {
  bool swapped;
  friend bool operator==(const SetSwapColors&, const SetSwapColors&) = default;
};
// One of the eight colours, dull (30-37, 40-47) or vivid (90-97, 100-107), on a layer.
struct SetColor {
  ConsoleLayer layer;
  ColorIntensity intensity;
  Color color;
  friend bool operator==(const SetColor&, const SetColor&) = default;
};
// A 24-bit colour on a layer (38;2;r;g;b or 48;2;r;g;b), r, g and b as toSRGB24 gives them.
struct SetTrueColor {
  ConsoleLayer layer;
  Colour color;
  friend bool operator==(const SetTrueColor&, const SetTrueColor&) = default;
};
// An entry of the terminal's 256-colour palette (38;5;n or 48;5;n).
struct SetPaletteIndex {
  ConsoleLayer layer;
  std::uint8_t index;
  friend bool operator==(const SetPaletteIndex&, const SetPaletteIndex&) = default;
};
// The layer's default colour (39 or 49).
struct SetDefaultLayerColor {
  ConsoleLayer layer;
  friend bool operator==(const SetDefaultLayerColor&, const SetDefaultLayerColor&) = default;
};

// One SGR setting.
using SGR = std::variant<Reset, SetConsoleIntensity, SetItalicized, SetUnderlining, SetBlinkRate, SetVisibility,
                         SetSwapColors, SetColor, SetTrueColor, SetPaletteIndex, SetDefaultLayerColor>;

}  // namespace System::Console::ANSI::Types

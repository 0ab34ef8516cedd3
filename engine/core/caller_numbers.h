// Arithmetic on the numbers a program passes to a command. A command takes
// whatever int32 or float a program gives it, so sums, packings and
// conversions of those numbers go through these helpers: each is defined for
// every input (no signed overflow, no out-of-range float conversion).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/os/os.h"

namespace engine {

// Colour components as the colour commands take them: each is its low 8
// bits, so 0..255 packs as given and 300 packs as 44.
constexpr uint32_t ColourByte(int32_t component) { return static_cast<uint32_t>(component) & 0xFFu; }

// 0x00RRGGBB of three components (red x 65536 + green x 256 + blue for
// components 0..255). The one packing of every command that takes red,
// green and blue.
constexpr uint32_t PackRgb(int32_t red, int32_t green, int32_t blue) {
  return ColourByte(red) << 16 | ColourByte(green) << 8 | ColourByte(blue);
}

// 0xAARRGGBB of four components, each its low 8 bits.
constexpr uint32_t PackArgb(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
  return ColourByte(alpha) << 24 | PackRgb(red, green, blue);
}

// A colour channel from a caller's number already scaled to 0..255 (a
// level times 255, a percentage of 255 or of a component): truncated toward
// zero and kept to 0..255, so that past full a channel stays full and never
// spills into the next one, and below 0 it is dark; NaN is dark.
constexpr uint32_t ChannelOfScaled(double scaled) {
  if (!(scaled > 0.0)) return 0;
  return scaled >= 255.0 ? 255u : static_cast<uint32_t>(scaled);
}

// A level (0.0 dark, 1.0 full) as a channel: the intensity commands.
constexpr uint32_t ChannelOfLevel(float level) { return ChannelOfScaled(static_cast<double>(level) * 255.0); }

// A percentage (0 dark or transparent, 100 full or opaque) as a channel: the
// alpha and transparency commands.
constexpr uint32_t ChannelOfPercent(float percent) { return ChannelOfScaled(percent / 100.0f * 255.0f); }

// A level (0.0 dark, 1.0 full) as a channel rounded to the nearest, kept to
// 0..255 (NaN dark): the colours kept as floats (particles), packed as
// they are drawn.
constexpr uint32_t RoundedChannelOfLevel(float level) {
  if (!(level > 0.0f)) return 0;
  return level >= 1.0f ? 255u : static_cast<uint32_t>(level * 255.0f + 0.5f);
}

// A component (0..255) taken at a percentage (100 as it is): the ambient
// light.
constexpr uint32_t ScaledChannel(int32_t component, double percent) {
  return ChannelOfScaled(percent / 100.0 * component);
}

// A 64-bit result brought into the int32 range (saturated at its ends).
constexpr int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// a + b saturated at the int32 range: a stored "value + 1" of INT32_MAX stays
// INT32_MAX.
constexpr int32_t SaturatingAdd(int32_t a, int32_t b) { return ClampToInt32(int64_t{a} + b); }

// A caller's float (or double) as an integer, truncated toward zero:
// saturated at the int32 range, 0 for NaN.
inline int32_t FloatToInt32(double value) { return platform::os::TruncateToInt32(value); }

}  // namespace engine

// Pictures the tool writes: linear 16-bit PNG (with a gamma of 1 recorded,
// so viewers show it right) and OpenEXR in full floats.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// `rgb` holds width × height × 3 words, rows top to bottom. A Failure when
// the file cannot be written; nothing is left behind then.
void WriteLinearPng16(const uint16_t* rgb, int width, int height, const std::string& path);
// The same from linear floats: values past 1 clip, and anything not a
// positive number (a fault upstream) shows black.
void WriteLinearPng16(const float* rgb, int width, int height, const std::string& path);

// For viewing: 8-bit sRGB-encoded (values past 1 clip), as screens and web
// pages show pictures without colour management.
void WriteSrgbPng8(const float* rgb, int width, int height, const std::string& path);

// `rgb` holds width × height × 3 linear floats, rows top to bottom.
void WriteExr(const float* rgb, int width, int height, const std::string& path);

}  // namespace cli

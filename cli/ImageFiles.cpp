/*
 * Writes caller-owned interleaved RGB buffers as linear 16-bit PNG, 8-bit sRGB PNG or float
 * OpenEXR. Float inputs are clipped to [0, 1] before integer encoding. Every writer deletes a
 * partly written file before throwing Failure.
 */
#include "ImageFiles.h"

#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "PluginHost.h"

namespace cli {

void WriteLinearPng16(const uint16_t* rgb, int width, int height, const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_LINEAR_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        std::remove(path.c_str());
        throw Failure{"cannot write " + path + (why.empty() ? "" : ": " + why)};
    }
}

void WriteLinearPng16(const float* rgb, int width, int height, const std::string& path) {
    std::vector<uint16_t> words(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = rgb[i] > 0.f ? uint16_t(std::lround(std::min(rgb[i], 1.f) * 65535.f)) : 0;
    WriteLinearPng16(words.data(), width, height, path);
}

void WriteSrgbPng8(const float* rgb, int width, int height, const std::string& path) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const float v = rgb[i] > 0.f ? std::min(rgb[i], 1.f) : 0.f;
        // Applies the sRGB transfer curve: linear below 0.0031308 and the 2.4 power curve above
        // it. Linear 0.5 encodes to about 0.735, which becomes byte 188.
        const float encoded = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
        bytes[i] = uint8_t(std::lround(encoded * 255.f));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        std::remove(path.c_str());
        throw Failure{"cannot write " + path + (why.empty() ? "" : ": " + why)};
    }
}

void WriteExr(const float* rgb, int width, int height, const std::string& path) {
    try {
        Imf::Header header(width, height);
        Imf::FrameBuffer frame;
        // The three channels are slices of one interleaved buffer: each starts c floats in, steps
        // three floats per pixel and one row of width pixels per line.
        const size_t pixel = 3 * sizeof(float), row = pixel * size_t(width);
        const char* names[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
            // The library writes through a non-const pointer but only reads.
            char* base = reinterpret_cast<char*>(const_cast<float*>(rgb + c));
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base, pixel, row));
        }
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        // All rows are written in a single call.
        file.writePixels(height);
    } catch (const std::exception& e) {
        // The output file was declared inside the try, so it has already been destroyed when the
        // handler removes it.
        std::remove(path.c_str());
        throw Failure{"cannot write " + path + ": " + e.what()};
    }
}

}  // namespace cli

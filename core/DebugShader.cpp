/*
 * Colours a shaded point by one of its identifiers, chosen by mode_. Type codes below 8 take a
 * fixed palette entry. Larger codes and ids go through a 64-bit bit mixer whose low three bytes
 * become the red, green and blue channels. A missing material or instance, a negative code or an
 * unknown mode gives black.
 */
#include "core-interface/Shaders.h"

namespace Nimbal {

namespace {

// Spreads each input bit over the whole word with shifts, xors and multiplications, so
// neighbouring ids land on unrelated colours.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Saturated hues that stay apart side by side.
// clang-format off
constexpr Rgb PALETTE[8] = {
    Rgb(1.f, 0.25f, 0.25f), Rgb(0.25f, 1.f, 0.25f), Rgb(0.3f, 0.45f, 1.f), Rgb(1.f, 1.f, 0.25f),
    Rgb(1.f, 0.25f, 1.f),   Rgb(0.25f, 1.f, 1.f),   Rgb(1.f, 0.6f, 0.2f),  Rgb(0.6f, 0.3f, 1.f),
};
// clang-format on

}  // namespace

// Example: kind 3 takes PALETTE[3], while kind 8 goes through the hash like any id.
Rgb DebugShader::kindColor(int kind) {
    if (kind < 0) return Rgb::BLACK;
    if (kind < 8) return PALETTE[kind];
    return idColor(uint64_t(kind));
}

Rgb DebugShader::idColor(uint64_t id) {
    const uint64_t h = mix(id);
    // Never near black, which stands for "nothing here".
    auto channel = [h](int shift) { return 0.2f + 0.8f * float((h >> shift) & 0xFF) / 255.f; };
    return Rgb(channel(0), channel(8), channel(16));
}

Rgb DebugShader::eval(const IShadeContext& context) const {
    switch (mode_) {
    case PRIMITIVE_TYPE:
        return kindColor(context.shadingIds().primitiveType);
    case MATERIAL_TYPE:
        return kindColor(context.shadingIds().materialType);
    case BSDF_TYPE:
        return kindColor(context.shadingIds().bsdfType);
    case MATERIAL_ID: {
        const CoreMaterial* material = context.currentMaterial();
        if (!material) return Rgb::BLACK;
        // Mixing in gbufferId gives two materials with the same name but different ids different
        // colours.
        return idColor(uint64_t(material->name.hash()) ^ mix(material->gbufferId));
    }
    case PRIMITIVE_ID:
        return idColor(context.shadingIds().primitiveIndex);
    case INSTANCE_ID: {
        const CoreInstance* instance = context.currentInstance();
        return instance ? idColor(instance->instanceValue()) : Rgb::BLACK;
    }
    default:
        return Rgb::BLACK;
    }
}

}  // namespace Nimbal

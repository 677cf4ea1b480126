// Feeds arbitrary bytes to the photometric parser through a memory reader.
// A refusal must be the invalid-file code (the reader is open, so never the
// not-found one, and never an internal assertion); an accepted profile must
// hold what its record says: lists of the stated sizes, strictly increasing,
// a positive maximum equal to the largest tabulated value, and values in
// every direction that are finite and between 0 and that maximum.
//
// Seeds: fuzz/corpus/ies/.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core-interface/Exception.h"
#include "core-interface/FileReader.h"
#include "core-interface/Ies.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "ies_fuzz: %s\n", what);
    std::abort();
}

void checkIncreasing(const Nimbal::Stack<float>& angles) {
    for (int32_t i = 1; i < angles.size(); ++i)
        if (!(angles[i] > angles[i - 1])) broken("angles not strictly increasing");
}

void check(const Nimbal::IesLight& light, const uint8_t* data, size_t size) {
    const Nimbal::Abstract::DirectionDistribution* d = light.distribution.get();
    if (!d) broken("no distribution");
    const auto& vertical = d->verticalAngles();
    const auto& horizontal = d->horizontalAngles();
    if (vertical.size() != light.verticalCount || horizontal.size() != light.horizontalCount)
        broken("angle counts differ from the record");
    checkIncreasing(vertical);
    checkIncreasing(horizontal);
    if (light.tilt.angles.size() != light.tilt.factors.size()) broken("tilt lists differ in length");
    float largest = 0.0f;
    for (int32_t h = 0; h < horizontal.size(); ++h)
        for (int32_t v = 0; v < vertical.size(); ++v) {
            const float c = d->valueAt(h, v);
            if (!std::isfinite(c) || c < 0.0f) broken("tabulated value not finite or negative");
            largest = std::max(largest, c);
        }
    if (!(largest > 0.0f) || largest != d->maximum() || largest != light.candelaMax) broken("maximum is wrong");

    // Directions from the input's own bytes, and the axes.
    const Nimbal::Dir axes[] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0}};
    for (const Nimbal::Dir& dir : axes) {
        const float value = d->value(dir);
        if (!std::isfinite(value) || value < 0.0f || value > largest) broken("value out of range on an axis");
    }
    for (size_t i = 0; i + 12 <= size && i < 12 * 64; i += 12) {
        float xyz[3];
        std::memcpy(xyz, data + i, sizeof xyz);
        const float value = d->value(Nimbal::Dir(xyz[0], xyz[1], xyz[2]));
        if (!std::isfinite(value) || value < 0.0f || value > largest) broken("value out of range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Nimbal::FileReader reader;
    if (!reader.openMemory(data, size)) broken("memory reader did not open");
    try {
        const Nimbal::IesLight light = Nimbal::IesParser::parseIesLight(reader);
        check(light, data, size);
    } catch (const Nimbal::Exception& e) {
        if (e.getCode() != Nimbal::IES_INVALID_FILE) {
            std::fprintf(stderr, "ies_fuzz: code %d: %s\n", e.getCode(), e.what());
            std::abort();
        }
        if (std::strlen(e.what()) == 0) broken("refusal without a reason");
    }
    return 0;
}

// The polar intensity diagram of a photometric profile, as lighting
// catalogues draw it: the light at the centre shining down, the C0-C180 plane
// (C0 to the right) and the C90-C270 plane (C90 to the right) as two curves,
// rings at round candela values, spokes every 30 degrees.
#pragma once

#include <string>

#include "core-interface/DirectionDistribution.h"

namespace cli {

inline constexpr int kIesPlotMinSize = 128;
inline constexpr int kIesPlotMaxSize = 4096;

// Writes a square 8-bit RGB PNG of `size` pixels; a Failure when it cannot.
void WriteIesPlot(const Nimbal::Abstract::DirectionDistribution& profile, const std::string& path, int size);

// Rings at multiples of a round step (1, 2 or 5 times a power of ten) that
// leaves three to eight rings up to `maximum` (> 0).
double IesPlotRingStep(double maximum);

}  // namespace cli

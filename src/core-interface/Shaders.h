// The core's shading kernels behind the occlusion, wire and data maps. A map
// configures its kernel while it updates; evaluation then only reads the
// settings, so one kernel may be evaluated from many render threads at once,
// each with its own context.
#pragma once

#include <cstdint>

#include "core-interface/IShadeContext.h"
#include "core-interface/Stack.h"
#include "core-interface/Values.h"

namespace Nimbal {

// Which surfaces may occlude a shading point.
struct ExcludedNodes {
    enum Mode : int {
        // Every surface occludes.
        NO_EXCLUDES = 0,
        // The listed nodes do not occlude (or, with includeList, only they do).
        USE_LIST = 1,
        // Only the shading point's own node occludes.
        ONLY_SAME_OBJECT = 2,
        // Every node but the shading point's own occludes.
        ONLY_OTHER_OBJECTS = 3,
    };

    int mode = NO_EXCLUDES;
    bool includeList = false;
    Stack<uint64_t> nodes;
};

// Ambient occlusion: the share of a hemisphere of directions around the
// shading normal along which a surface lies within a given distance.
class AoShader {
public:
    // At least 1.
    void setSampleCount(int count);
    // Exponent of the cosine lobe the directions are drawn from beyond the
    // cosine weighting itself: 0 is cosine-weighted, larger values gather the
    // rays around the normal. Negative and non-finite values count as 0.
    void setDirectionalityExponent(float exponent);
    // The occluded share is raised to this power (1 leaves it as it is).
    // Non-positive and non-finite values count as 1.
    void setSpreadExponent(float exponent);
    // Looks into the other side of the surface.
    void setInvert(bool invert);
    // Added to every direction before it is normalised, bending the rays.
    void setDirectionOffsets(const Dir& offsets);
    void setExcludeList(const ExcludedNodes& excluded);

    int sampleCount() const { return samples_; }
    float directionalityExponent() const { return directionality_; }
    float spreadExponent() const { return spread_; }
    bool invert() const { return invert_; }
    const Dir& directionOffsets() const { return offsets_; }
    const ExcludedNodes& excludeList() const { return excluded_; }

    // Occlusion in [0, 1] of the context's shading point within `distance`:
    // 0 open, 1 fully occluded. Draws one random2D pair and traces one ray
    // per sample. A distance that is not positive and finite gives 0.
    float eval(IShadeContext& context, float distance) const;

private:
    int samples_ = 16;
    float directionality_ = 0.f;
    float spread_ = 1.f;
    bool invert_ = false;
    Dir offsets_ = Dir::ZERO;
    ExcludedNodes excluded_;
    // The list sorted, for lookups from the trace filter.
    Stack<uint64_t> sortedNodes_;
};

// Wireframe: whether the shading point lies on an edge or a corner of the
// triangle it hit.
class WireShader {
public:
    enum Result : int {
        BASE = 0,
        EDGE = 1,
        VERTEX = 2,
    };

    // Widths in world units, else in pixels at the shading point.
    void setWorldUnits(bool worldUnits);
    void setVerticesOn(bool on);
    void setEdgesOn(bool on);
    // Hidden edges (those the triangle marks invisible) count too.
    void setAllEdges(bool all);
    // Full widths of the line and of the corner dot; negative and
    // non-finite values count as 0.
    void setEdgeWidth(float width);
    void setVertexWidth(float width);

    bool worldUnits() const { return worldUnits_; }
    bool verticesOn() const { return verticesOn_; }
    bool edgesOn() const { return edgesOn_; }
    bool allEdges() const { return allEdges_; }
    float edgeWidth() const { return edgeWidth_; }
    float vertexWidth() const { return vertexWidth_; }

    // VERTEX within half the vertex width of a corner, else EDGE within half
    // the edge width of an edge, else BASE (also off any triangle).
    Result eval(const IShadeContext& context) const;

private:
    bool worldUnits_ = true;
    bool verticesOn_ = false;
    bool edgesOn_ = true;
    bool allEdges_ = true;
    float edgeWidth_ = 1.f;
    float vertexWidth_ = 1.f;
};

// Renderer identities shown as colours.
class DebugShader {
public:
    enum Mode : int {
        PRIMITIVE_TYPE = 0,
        MATERIAL_TYPE = 1,
        BSDF_TYPE = 2,
        MATERIAL_ID = 3,
        PRIMITIVE_ID = 4,
        INSTANCE_ID = 5,
    };

    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }

    // Kinds take a colour of a fixed palette, identities a colour hashed
    // from the identity, so neighbours differ; black where the context has
    // nothing to show (unknown kind, no material or instance) and for modes
    // other than 0-5.
    Rgb eval(const IShadeContext& context) const;

    // The colour of one kind, and of one identity.
    static Rgb kindColor(int kind);
    static Rgb idColor(uint64_t id);

private:
    int mode_ = PRIMITIVE_TYPE;
};

}  // namespace Nimbal

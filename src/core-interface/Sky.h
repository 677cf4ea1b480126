#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core-interface/Memory.h"
#include "core-interface/Object.h"
#include "core-interface/Values.h"

namespace Nimbal {

// Sky radiance, the sun disk and the sun colour all come in one unit: radiance
// in W/(sr·m²) weighted by the photopic curve, as linear Rec. 709 RGB. Y = 1 is
// a luminance of 683 cd/m²; a clear day's zenith is a few units, the sun's disk
// about 2,000,000 (the sun object's radiance scale).

// An Rgb as the sky record stores it: three floats and four bytes of padding.
struct SkyRgb {
    Rgb color;
    uint32_t padding = 0;

    constexpr SkyRgb() = default;
    constexpr SkyRgb(const Rgb& c) : color(c) {}
    constexpr operator Rgb() const { return color; }
};

// The sky map's parameters as the core reads them (96 bytes, passed by
// address). Defaults are the sky map's own.
struct SkyParams {
    enum Model : int32_t { PREETHAM = 0, RAWA_FAKE = 1, HOSEK_WILKIE = 2 };

    int32_t model = HOSEK_WILKIE;
    float intensity = 1.f;
    float horizonBlur = 0.1f;
    uint32_t padding0 = 0;
    SkyRgb groundColor = Rgb(0.2f, 0.2f, 0.2f);
    uint8_t affectGround = 1;
    uint8_t padding1[3] = {};
    float turbidity = 2.5f;
    uint8_t padding2[8] = {};
    SkyRgb zenithColor = Rgb(16.f / 255.f, 59.f / 255.f, 132.f / 255.f);
    SkyRgb horizonColor = Rgb(73.f / 255.f, 115.f / 255.f, 139.f / 255.f);
    float sunDiskGlow = 1.f;
    float sunSideGlow = 0.2f;
    float sunColorBleed = 1.f;
    float sunColorFalloff = 3.f;
};

static_assert(std::is_standard_layout_v<SkyParams>);
static_assert(sizeof(SkyParams) == 96);
static_assert(offsetof(SkyParams, model) == 0);
static_assert(offsetof(SkyParams, intensity) == 4);
static_assert(offsetof(SkyParams, horizonBlur) == 8);
static_assert(offsetof(SkyParams, groundColor) == 16);
static_assert(offsetof(SkyParams, affectGround) == 32);
static_assert(offsetof(SkyParams, turbidity) == 36);
static_assert(offsetof(SkyParams, zenithColor) == 48);
static_assert(offsetof(SkyParams, horizonColor) == 64);
static_assert(offsetof(SkyParams, sunDiskGlow) == 80);
static_assert(offsetof(SkyParams, sunSideGlow) == 84);
static_assert(offsetof(SkyParams, sunColorBleed) == 88);
static_assert(offsetof(SkyParams, sunColorFalloff) == 92);

// An immutable array that copies share: a copy costs one atomic increment and
// no allocation, and nothing a copy does can change what another one sees, so
// copies may live on different threads. The last copy frees the block.
template <typename T>
class SharedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SharedArray() = default;
    // Copies `count` values.
    SharedArray(const T* values, size_t count) {
        if (count == 0) return;
        if (count > (SIZE_MAX - sizeof(Header)) / sizeof(T)) throw std::bad_alloc();
        void* raw = nimbalMalloc(sizeof(Header) + count * sizeof(T));
        block_ = new (raw) Header{{1}, count};
        std::memcpy(items(), values, count * sizeof(T));
    }
    SharedArray(const SharedArray& other) noexcept : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedArray(SharedArray&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedArray& operator=(SharedArray other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedArray() {
        if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block_->~Header();
            nimbalFree(block_);
        }
    }

    size_t size() const { return block_ ? block_->count : 0; }
    bool empty() const { return size() == 0; }
    const T* data() const { return block_ ? items() : nullptr; }
    const T& operator[](size_t i) const { return items()[i]; }
    // Copies alive that share this block (0 when empty).
    uint32_t useCount() const { return block_ ? block_->refs.load(std::memory_order_relaxed) : 0; }

private:
    struct alignas(alignof(std::max_align_t)) Header {
        std::atomic<uint32_t> refs;
        size_t count;
    };
    T* items() const { return reinterpret_cast<T*>(block_ + 1); }

    Header* block_ = nullptr;
};

// The renderer's sun. The sky map copies it under its lock and drops the copy
// after init, so copying must stay cheap: the arrays are shared, not cloned.
struct Sun {
    // Non-zero when the scene has a sun; a clear flag means "no sun", and the
    // sky then keeps no disk and no glow around it.
    uint8_t present = 0;
    // Towards the sun, world space, Z up.
    Dir direction = Dir::UNIT_Z;
    // The sun light's radiance (sky units above); black when unknown.
    Rgb color;
    // Disk size relative to the real sun.
    float sizeMultiplier = 1.f;
    // Relative radiance across the disk, from its centre (first value) to its
    // limb (last), evenly spaced in radius. Empty: the core's limb darkening.
    SharedArray<float> limbProfile;
};
static_assert(offsetof(Sun, present) == 0);

// The renderer's sky set-up for a shading point.
struct SkyScene {
    Sun sun;
};

// The core's sky: one of three models set up by init, then evaluated per
// direction. After init returns, evalSky, evalSunDisk and avgSunColor are safe
// from any number of threads (they read only what init wrote).
class SkyShader : public Object {
public:
    // Angular radius of the sun's disk at size multiplier 1 (radians).
    static constexpr float SUN_ANGULAR_RADIUS = 0.0044505894f;
    // The artist model's colours are display colours; they are scaled by this
    // so that its default zenith sits beside the physical models' zenith.
    static constexpr float ARTIST_SCALE = 16.f;

    // Set up as init(nullptr, nullptr).
    SkyShader();

    // Null params: the sky map's defaults. Null sun, or one whose flag is
    // clear: no sun disk or glow; the physical models then light the sky from
    // the sun's direction as given (+Z when there is no record). Inputs outside
    // a model's domain are clamped, NaN takes the default, an unknown model
    // number is Hosek-Wilkie.
    void init(const SkyParams* params, const Sun* sun);

    // Sky radiance seen along `direction` (any length), times the intensity:
    // the dome above the horizon, the ground below it, the two blended across
    // the horizon blur. The sun's disk is not part of it (see evalSunDisk).
    Rgb evalSky(const Dir& direction) const;

    // The sun disk's radiance along `direction`: black outside the disk, below
    // the horizon or without a sun; limb-darkened inside.
    Rgb evalSunDisk(const Dir& direction) const;

    // The disk's radiance averaged over `samples` points of it (at least 1):
    // what the sun object hands the renderer in realistic mode. Black without
    // a sun or with the disk below the horizon. The sky's intensity does not
    // scale it (the sun has its own).
    Rgb avgSunColor(int samples) const;

    // The record as init clamped it (turbidity to the chosen model's domain).
    const SkyParams& params() const { return params_; }
    bool hasSun() const { return sunPresent_; }
    Dir sunDirection() const { return sunDir_; }
    float sunAngularRadius() const { return sunRadius_; }

    // Wavelengths of the sun-disk spectrum: 360 nm to 830 nm.
    static constexpr int SPECTRUM_STEP_NM = 5;
    static constexpr int SPECTRUM_COUNT = (830 - 360) / SPECTRUM_STEP_NM + 1;
    static constexpr int LIMB_TABLE_SIZE = 33;

private:
    Rgb dome(const Dir& d) const;
    Rgb diskSpectrumRgb(float elevation) const;
    float limb(float rho) const;

    SkyParams params_;
    int model_ = SkyParams::HOSEK_WILKIE;
    float intensity_ = 1.f;
    Rgb groundRadiance_;
    float blur_ = 0.1f;
    // The dome's fade while the sun is below the horizon.
    float twilight_ = 1.f;

    bool sunPresent_ = false;
    Dir sunDir_ = Dir::UNIT_Z;
    // The sun the physical models see: sunDir_ lowered to the horizon when
    // it is below.
    Dir domeSun_ = Dir::UNIT_Z;
    float sunRadius_ = SUN_ANGULAR_RADIUS;
    // Radiance at the disk's centre before limb darkening.
    Rgb diskCentre_;
    // Sun colour normalised to a largest channel of 1 (artist model).
    Rgb sunTint_ = Rgb::WHITE;

    // Hosek-Wilkie, [channel][A..I], and the radiance scale per channel.
    float hw_[3][9] = {};
    float hwRadiance_[3] = {};
    // Preetham: Perez coefficients A..E of Y, x, y, and zenith value / F(0, θs).
    float perez_[3][5] = {};
    float perezScale_[3] = {};

    // Sun spectrum outside the atmosphere weighted by the observer (X, Y, Z
    // per wavelength, times the step), and the optical depth per air mass.
    float spectrumXYZ_[SPECTRUM_COUNT][3] = {};
    float opticalDepth_[SPECTRUM_COUNT] = {};
    // Relative disk radiance by radius, normalised to a disk average of 1.
    float limb_[LIMB_TABLE_SIZE] = {};
};

}  // namespace Nimbal

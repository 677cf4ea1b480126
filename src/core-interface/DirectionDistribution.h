#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "core-interface/Object.h"
#include "core-interface/Stack.h"
#include "core-interface/Values.h"

namespace Nimbal {
namespace Abstract {

// Luminous intensity over the sphere of directions, in the light's frame:
// vertical angle 0 looks along -Z (down), 180 along +Z; horizontal angle 0 is
// the +X half-plane and 90 the +Y half-plane (counter-clockwise seen from
// above). A direction d makes the angles
//     vertical = acos(-d.z / |d|),  horizontal = atan2(d.y, d.x)  (degrees).
//
// Shared between the light and the renderer: it is born with one reference,
// owned by whoever created it; each further holder calls addReference() and
// every holder release()s once. The count is atomic, so holders on different
// threads need no lock, and the last release deletes it. Everything else is
// read-only after construction and safe to call from any thread.
class DirectionDistribution : public Polymorphic {
public:
    DirectionDistribution(const DirectionDistribution&) = delete;
    DirectionDistribution& operator=(const DirectionDistribution&) = delete;

    // Intensity in a direction of any non-zero length; 0 for the zero vector,
    // a non-finite one, and directions outside the measured range.
    virtual float value(const Dir& direction) const = 0;
    // The largest tabulated intensity.
    virtual float maximum() const = 0;
    // Degrees, strictly increasing, as listed by the source.
    virtual const Stack<float>& verticalAngles() const = 0;
    virtual const Stack<float>& horizontalAngles() const = 0;
    // The tabulated intensity at listed angles (indices into the lists).
    virtual float valueAt(int32_t horizontal, int32_t vertical) const = 0;

    void addReference() const noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        // acq_rel: the deleting thread must see every other holder's reads done.
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t referenceCount() const noexcept { return references_.load(std::memory_order_relaxed); }

protected:
    DirectionDistribution() = default;

private:
    mutable std::atomic<int32_t> references_{1};
};

}  // namespace Abstract

// One counted reference to a shared object with addReference()/release().
template <typename T>
class SharedRef {
public:
    SharedRef() noexcept = default;
    // Takes over a reference the caller already holds (a fresh object's own).
    static SharedRef adopt(T* object) noexcept {
        SharedRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static SharedRef share(T* object) noexcept {
        if (object) object->addReference();
        return adopt(object);
    }
    SharedRef(const SharedRef& other) noexcept : object_(other.object_) {
        if (object_) object_->addReference();
    }
    SharedRef(SharedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    SharedRef(SharedRef<U>&& other) noexcept : object_(other.detach()) {}
    SharedRef& operator=(SharedRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~SharedRef() { reset(); }

    void reset() noexcept {
        if (T* object = std::exchange(object_, nullptr)) object->release();
    }
    // Hands the reference to the caller.
    T* detach() noexcept { return std::exchange(object_, nullptr); }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace Nimbal

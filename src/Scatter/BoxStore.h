#pragma once

// The storage of the box index: the box it files and a growable array that
// starts its elements on a cache line.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core-interface/Memory.h"
#include "core-interface/Values.h"

namespace Nimbal {

struct AlignedBox {
    Pos min, max;

    // Touching boxes overlap: on every axis the larger minimum is not above
    // the smaller maximum. Written as the four comparisons that statement
    // amounts to, so that a NaN bound, which makes every comparison false,
    // overlaps nothing whichever box holds it.
    bool overlaps(const AlignedBox& o) const {
        return axisOverlaps(min.x, max.x, o.min.x, o.max.x) && axisOverlaps(min.y, max.y, o.min.y, o.max.y) &&
               axisOverlaps(min.z, max.z, o.min.z, o.max.z);
    }

private:
    static bool axisOverlaps(float lo, float hi, float otherLo, float otherHi) {
        return lo <= hi && lo <= otherHi && otherLo <= hi && otherLo <= otherHi;
    }
};

// A growable array in the core's heap whose elements start on a cache line.
template <typename T>
class LineArray {
public:
    LineArray() = default;
    LineArray(const LineArray&) = delete;
    LineArray& operator=(const LineArray&) = delete;
    ~LineArray() { nimbalFree(block_); }
    int32_t size() const noexcept { return size_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    void push(const T& item) {
        if (size_ == capacity_) grow(int64_t(capacity_) * 2);
        data_[size_++] = item;
    }
    // `n` elements, each a copy of `item`; what was there is dropped.
    void assign(int32_t n, const T& item) {
        size_ = 0;
        if (n > capacity_) grow(n);
        for (int32_t k = 0; k < n; ++k) data_[k] = item;
        size_ = n;
    }
    void clear() noexcept { size_ = 0; }
    // Makes room for `n` more elements at the end, left as they are, and
    // returns the index of the first.
    int32_t extend(int32_t n) {
        const int64_t needed = int64_t(size_) + n;
        if (needed > capacity_) grow(std::max(needed, int64_t(capacity_) * 2));
        const int32_t first = size_;
        size_ = int32_t(needed);
        return first;
    }
    void swap(LineArray& o) noexcept {
        std::swap(block_, o.block_);
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }

private:
    static constexpr uintptr_t LINE = 64;
    void grow(int64_t wanted) {
        const int64_t capacity = wanted < 64 ? 64 : wanted;
        if (capacity > INT32_MAX) throw std::bad_alloc();
        const size_t bytes = size_t(capacity) * sizeof(T);
        // Large arrays start on a huge page, so that all of them can be on
        // huge pages: the index reads them at random.
        const uintptr_t align = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : LINE;
        void* block = nimbalMalloc(bytes + align);
        T* aligned = reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1));
        if (align == HUGE_PAGE_BYTES) preferHugePages(aligned, bytes);
        if (size_ > 0) std::memcpy(static_cast<void*>(aligned), data_, size_t(size_) * sizeof(T));
        nimbalFree(block_);
        block_ = block;
        data_ = aligned;
        capacity_ = int32_t(capacity);
    }

    void* block_ = nullptr;
    T* data_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace Nimbal

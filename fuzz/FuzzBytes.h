// The input of a fuzz target read as a stream of values; past its end every
// read gives zeros, so any input is a whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzbytes {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w = w << 8 | byte();
        return w;
    }
    // Any bit pattern, NaN and infinities included.
    float bits() {
        const uint32_t w = word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzzbytes

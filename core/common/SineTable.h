#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 256 entries of 32767 * sin(2 pi i / 256), truncated toward zero, with pi taken as 3.141592654.
// Entry i is the sine of i/256 of a turn; entry (i + 64) mod 256 is its cosine.
class SineTable {
  public:
    static constexpr int size = 256;

    SineTable();

    const int32_t* data() const { return entries.data(); }
    int32_t operator[](int index) const { return entries[static_cast<size_t>(index)]; }

  private:
    std::array<int32_t, size> entries;
};

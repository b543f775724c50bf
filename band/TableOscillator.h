#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

// A numerically controlled oscillator that mixes blocks of values: a 32-bit phase (2^32 = one
// turn) advanced by a fixed step per sample, its sine and cosine read from a 1024-entry table at
// the phase rounded to the nearest entry. It is liquid-dsp's LIQUID_NCO oscillator, the same
// table (read from it once), phase and rounding, so that it mixes bit for bit as that one does;
// its values are looked up inline rather than by three calls per sample.
class TableOscillator {
  public:
    explicit TableOscillator(float radiansPerSample);

    // Takes effect with the next sample, the phase going on from where it is.
    void setFrequency(float radiansPerSample);
    // values[n] times the oscillator's conjugate (down) or itself (up), in place.
    void mixDown(std::span<std::complex<float>> values);
    void mixUp(std::span<std::complex<float>> values);
    // The same for real input: mixDown() of input[n] + 0i, into `out` (input.size() values).
    void mixDownReal(std::span<const float> input, std::complex<float>* out);
    // The real parts of what mixUp() makes of the values, into `out` (values.size() samples).
    void mixUpReal(std::span<const std::complex<float>> values, float* out);

  private:
    static constexpr std::size_t tableSize = 1024;
    static const std::array<float, tableSize>& sines();
    static std::complex<float> valueAt(const std::array<float, tableSize>& table, uint32_t phase) {
        // The nearest entry: half an entry added before the phase's top 10 bits are taken.
        constexpr unsigned entryBits = 22;
        const uint32_t entry = ((phase + (1u << (entryBits - 1))) >> entryBits) & (tableSize - 1);
        return {table[(entry + tableSize / 4) & (tableSize - 1)], table[entry]};
    }

    uint32_t phase = 0;  // 2^32 = one turn
    uint32_t step;       // per sample
};

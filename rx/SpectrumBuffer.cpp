/*
 * Transforms 64 complex values in place, by six passes of butterflies with halves of 32 down to 1.
 * Input goes in natural order, but frequency m ends up in slot bitReversed(m), so readers must
 * look bins up through it. The exponent is positive, and no pass scales the values down.
 */
#include "rx/SpectrumBuffer.h"

#include <cmath>

namespace {

constexpr std::array<int, SpectrumBuffer::size> makeBitReversal() {
    std::array<int, SpectrumBuffer::size> table{};
    for (int k = 0; k < SpectrumBuffer::size; ++k) {
        int reversed = 0;
        for (int bit = 0; bit < 6; ++bit) {
            // For example, 6 = 000110 becomes 011000 = 24.
            reversed |= ((k >> bit) & 1) << (5 - bit);
        }
        table[static_cast<size_t>(k)] = reversed;
    }
    return table;
}

constexpr std::array<int, SpectrumBuffer::size> bitReversal = makeBitReversal();

}  // namespace

SpectrumBuffer::SpectrumBuffer() {
    constexpr double pi = 3.141592654;
    for (size_t k = 0; k < twiddle.size(); ++k) {
        twiddle[k] = static_cast<float>(std::sin(static_cast<double>(k) * pi * 0.03125));
    }
}

int SpectrumBuffer::bitReversed(int index) {
    return bitReversal[static_cast<size_t>(index)];
}

void SpectrumBuffer::fft64() {
    for (size_t half = size / 2; half >= 1; half /= 2) {
        for (size_t group = 0; group < size; group += 2 * half) {
            // Every element of a group turns by the same twiddle, r/64 of a turn.
            auto r = static_cast<size_t>(bitReversal[group / half]);
            // group / half is even, so r stays below 32; 16 entries further on in the sine table
            // is the cosine.
            butterflies(group, half, twiddle[r + 16], twiddle[r]);
        }
    }
}

void SpectrumBuffer::butterflies(size_t group, size_t half, double wc, double ws) {
    for (size_t upper = group; upper < group + half; ++upper) {
        size_t lower = upper + half;
        double xr = re[lower];
        double xi = im[lower];
        // The lower element turned by the twiddle, held in double precision.
        double tr = xr * wc - ws * xi;
        double ti = xi * wc + ws * xr;
        // The lower outputs are written first because they need the upper values before these are
        // overwritten.
        re[lower] = static_cast<float>(re[upper] - tr);
        im[lower] = static_cast<float>(im[upper] - ti);
        re[upper] = static_cast<float>(re[upper] + tr);
        im[upper] = static_cast<float>(im[upper] + ti);
    }
}

/*
 * Computes a discrete Fourier transform in place from two tables that the constructor prepares for
 * one size. transform() only reads them: it reorders the input by bit-reversed index, then
 * combines blocks in stages of doubling length.
 */
#include "plot/Fft.h"

#include <numbers>
#include <stdexcept>
#include <utility>

Fft::Fft(std::size_t size) {
    if (size < 2 || (size & (size - 1)) != 0) {
        throw std::invalid_argument("transform size must be a power of two");
    }
    twiddles.resize(size / 2);
    for (std::size_t k = 0; k < twiddles.size(); ++k) {
        double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        twiddles[k] = std::polar(1.0, angle);
    }
    reversal.resize(size);
    for (std::size_t n = 0; n < size; ++n) {
        std::size_t reversed = 0;
        // For size 8, n = 1 (001) becomes 4 (100), and 6 (110) becomes 3 (011).
        for (std::size_t bit = 1, mirror = size / 2; bit < size; bit <<= 1, mirror >>= 1) {
            if ((n & bit) != 0) {
                reversed |= mirror;
            }
        }
        reversal[n] = reversed;
    }
}

void Fft::transform(std::vector<std::complex<double>>& data) const {
    const std::size_t n = size();
    if (data.size() != n) {
        throw std::invalid_argument("transform input has the wrong length");
    }
    for (std::size_t k = 0; k < n; ++k) {
        // Swaps each pair once; a second swap from the higher index would undo it.
        if (k < reversal[k]) {
            std::swap(data[k], data[reversal[k]]);
        }
    }
    for (std::size_t half = 1; half < n; half *= 2) {
        // Size 8 takes strides 4, 2 and 1, so one table serves all stages.
        const std::size_t stride = n / (2 * half);
        for (std::size_t group = 0; group < n; group += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                std::complex<double> lower = data[group + k + half] * twiddles[k * stride];
                // The difference comes first, as the next line overwrites data[group + k].
                data[group + k + half] = data[group + k] - lower;
                data[group + k] += lower;
            }
        }
    }
}

/*
 * Makes each complex input into a group of outputs, each weighing the newest inputs by its own
 * taps. The constructor lays the taps out in the order execute() reads them; execute() carries the
 * last inputs over, so blocks may be cut anywhere, and a stream starts after zeros.
 */
#include "band/BlockInterpolator.h"

#include <algorithm>
#include <stdexcept>

BlockInterpolator::BlockInterpolator(std::span<const float> filter, unsigned factor)
    : factor(checkedFactor(filter, factor)),
      length((filter.size() - 1) / factor),
      taps(factor * length),
      recent(length - 1),
      real(factor),
      imaginary(factor) {
    // Output i of an input weighs the input j places back by filter[i + j * factor].
    for (std::size_t j = 0; j < length; ++j) {
        // With factor 2 and 5 filter taps, length is 2 and taps becomes filter[2], filter[3],
        // filter[0], filter[1].
        const std::size_t back = length - 1 - j;
        for (std::size_t i = 0; i < factor; ++i) {
            taps[j * factor + i] = filter[i + back * factor];
        }
    }
}

unsigned BlockInterpolator::checkedFactor(std::span<const float> filter, unsigned factor) {
    // Checked in the first initializer, before the division by factor; more taps than factor keep
    // length at least 1, so length - 1 cannot wrap.
    if (factor == 0 || filter.size() <= factor) {
        throw std::invalid_argument("BlockInterpolator: no factor or too few taps");
    }
    return factor;
}

void BlockInterpolator::execute(std::span<const std::complex<float>> input,
                                std::complex<float>* output) {
    const std::size_t held = recent.size();
    recent.insert(recent.end(), input.begin(), input.end());
    for (std::size_t n = 0; n < input.size(); ++n) {
        std::fill(real.begin(), real.end(), 0.0f);
        std::fill(imaginary.begin(), imaginary.end(), 0.0f);
        for (std::size_t j = 0; j < length; ++j) {
            // The last j, length - 1, reaches input n itself.
            const std::complex<float> value = recent[n + j];
            const float* tap = taps.data() + j * factor;
            for (std::size_t i = 0; i < factor; ++i) {
                real[i] += tap[i] * value.real();
                imaginary[i] += tap[i] * value.imag();
            }
        }
        for (std::size_t i = 0; i < factor; ++i) {
            output[n * factor + i] = {real[i], imaginary[i]};
        }
    }
    // Exactly held values stay, even after an empty or shorter block.
    recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(held));
}

#include "band/TableOscillator.h"

#include <liquid/liquid.h>

#include <numbers>

namespace {

// The phase step of a frequency in radians per sample, as liquid-dsp's oscillator takes it:
// the fraction of a turn in single precision, scaled to 2^32 - 1.
uint32_t phaseStep(float radiansPerSample) {
    constexpr double turnsPerRadian = 0.159154943091895;
    const auto turns = static_cast<float>(radiansPerSample * turnsPerRadian);
    float fraction = turns - static_cast<float>(static_cast<long>(turns));
    if (fraction < 0.0f) {
        fraction += 1.0f;
    }
    return static_cast<uint32_t>(fraction * static_cast<float>(UINT32_MAX));
}

}  // namespace

TableOscillator::TableOscillator(float radiansPerSample) : step(phaseStep(radiansPerSample)) {}

void TableOscillator::setFrequency(float radiansPerSample) {
    step = phaseStep(radiansPerSample);
}

const std::array<float, TableOscillator::tableSize>& TableOscillator::sines() {
    static const std::array<float, tableSize> table = [] {
        std::array<float, tableSize> entries{};
        nco_crcf reference = nco_crcf_create(LIQUID_NCO);
        for (std::size_t k = 0; k < tableSize; ++k) {
            nco_crcf_set_phase(reference, static_cast<float>(2.0 * std::numbers::pi *
                                                             static_cast<double>(k) / tableSize));
            entries[k] = nco_crcf_sin(reference);
        }
        nco_crcf_destroy(reference);
        return entries;
    }();
    return table;
}

void TableOscillator::mixDown(std::span<std::complex<float>> values) {
    const std::array<float, tableSize>& table = sines();
    for (std::complex<float>& z : values) {
        z *= std::conj(valueAt(table, phase));
        phase += step;  // wraps: one turn is 2^32
    }
}

void TableOscillator::mixUp(std::span<std::complex<float>> values) {
    const std::array<float, tableSize>& table = sines();
    for (std::complex<float>& z : values) {
        z *= valueAt(table, phase);
        phase += step;
    }
}

void TableOscillator::mixDownReal(std::span<const float> input, std::complex<float>* out) {
    // x times (cos - i sin): the complex product's terms of the zero imaginary part add
    // nothing but the sign of a zero, which the filters' sums that follow do not keep.
    const std::array<float, tableSize>& table = sines();
    for (std::size_t n = 0; n < input.size(); ++n) {
        const std::complex<float> turn = valueAt(table, phase);
        out[n] = {input[n] * turn.real(), input[n] * -turn.imag()};
        phase += step;
    }
}

void TableOscillator::mixUpReal(std::span<const std::complex<float>> values, float* out) {
    const std::array<float, tableSize>& table = sines();
    for (std::size_t n = 0; n < values.size(); ++n) {
        const std::complex<float> turn = valueAt(table, phase);
        out[n] = values[n].real() * turn.real() - values[n].imag() * turn.imag();
        phase += step;
    }
}

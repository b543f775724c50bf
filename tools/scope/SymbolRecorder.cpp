#include "tools/scope/SymbolRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "driver/ReceptionChain.h"

SymbolRecorder SymbolRecorder::record(std::span<const int16_t> samples, ModulationMode mode,
                                      int16_t centreFrequency) {
    SymbolRecorder recorder;
    ReceptionChain chain(mode, centreFrequency, recorder);
    recorder.spectrum = &chain.tap.spectrum;
    for (int16_t sample : samples) {
        chain.processSample(sample);
    }
    chain.finish();
    recorder.spectrum = nullptr;
    return recorder;
}

void SymbolRecorder::putChar(int16_t, int16_t) {}

void SymbolRecorder::showSymbol(int32_t q, int32_t i, int16_t) {
    vectors.emplace_back(static_cast<double>(i), -static_cast<double>(q));
    if (spectrum == nullptr) {
        return;
    }
    // Sixty-four full-scale 32-bit values under the window (peak 2) bound every bin.
    const double fullScale = 2.0 * 2147483648.0 * bins;
    for (int column = 0; column < bins; ++column) {
        // The tap's baseband turns clockwise for a tone above the centre (q is minus the sine),
        // and its transform has a positive exponent: the two signs cancel, so a tone at +f sits
        // in X[+f], and negative offsets wrap to the top half.
        int m = (column + bins / 2) % bins;
        auto slot = static_cast<std::size_t>(SpectrumBuffer::bitReversed(m));
        double re = spectrum->re[slot];
        double im = spectrum->im[slot];
        double power = (re * re + im * im) / (fullScale * fullScale);
        double level = power > 0.0 ? 10.0 * std::log10(power) : floorLevel;
        spectra.push_back(static_cast<float>(std::max(level, floorLevel)));
    }
}

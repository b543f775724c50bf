#include "plot/SymbolRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

SymbolRecorder::SymbolRecorder(std::size_t rowLimit, std::size_t vectorLimit)
    : vectorLimit(vectorLimit), row(bins), spectra(bins, rowLimit) {}

SymbolRecorder SymbolRecorder::record(std::span<const int16_t> samples, const ModeProfile& mode,
                                      int16_t centreFrequency) {
    SymbolRecorder recorder;
    bool given = false;
    recorder.listen(mode, centreFrequency, [&] {
        std::span<const int16_t> block = given ? std::span<const int16_t>() : samples;
        given = true;
        return block;
    });
    return recorder;
}

void SymbolRecorder::putChar(int16_t) {}

void SymbolRecorder::showSymbol(int32_t q, int32_t i) {
    keepVector({static_cast<double>(i), -static_cast<double>(q)});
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
        row[static_cast<std::size_t>(column)] = static_cast<float>(std::max(level, floorLevel));
    }
    spectra.add(row);
}

void SymbolRecorder::keepVector(std::complex<double> vector) {
    const std::size_t index = count++;
    if (index % stride == 0 && vectors.size() == vectorLimit) {
        // Every second kept symbol goes, the first stays: the rest are every (2 stride)-th.
        for (std::size_t k = 0; 2 * k < vectors.size(); ++k) {
            vectors[k] = vectors[2 * k];
            previous[k] = previous[2 * k];
        }
        vectors.resize(vectorLimit / 2);
        previous.resize(vectorLimit / 2);
        stride *= 2;
    }
    if (index % stride == 0) {
        vectors.push_back(vector);
        previous.push_back(last);
    }
    last = vector;
}

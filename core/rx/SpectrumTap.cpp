#include "rx/SpectrumTap.h"

#include <cstddef>

#include "rx/Demodulator.h"

SpectrumTap::SpectrumTap() {
    for (size_t n = 0; n < window.size(); ++n) {
        window[n] = 1.0 - static_cast<double>(spectrum.twiddle[16 + n]);
    }
}

void SpectrumTap::putSymbol(int16_t level, int32_t q, int32_t i) {
    transformHistory();
    decoder->putSymbol(level, q, i);
}

void SpectrumTap::reset() {
    decoder->reset();
}

void SpectrumTap::transformHistory() {
    for (int n = 0; n < SpectrumBuffer::size; ++n) {
        auto slot = static_cast<size_t>(n);
        spectrum.re[slot] = static_cast<float>(window[slot] * demodulator->historyI(n));
        spectrum.im[slot] = static_cast<float>(window[slot] * demodulator->historyQ(n));
    }
    spectrum.fft64();
}

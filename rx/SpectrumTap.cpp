/*
 * Sits between demodulator and decoder: at each symbol it transforms the demodulator's windowed
 * history before passing the symbol on, so the spectrum already belongs to that symbol when the
 * decoder runs.
 */
#include "rx/SpectrumTap.h"

#include <cstddef>

#include "rx/Demodulator.h"

void SpectrumTap::putSymbol(int16_t level, int32_t q, int32_t i) {
    transformHistory();
    decoder->putSymbol(level, q, i);
}

void SpectrumTap::reset() {
    // The last spectrum is left as it was.
    decoder->reset();
}

void SpectrumTap::transformHistory() {
    for (int n = 0; n < SpectrumBuffer::size; ++n) {
        // Hann window without the factor 1/2: 0 at the oldest value, 2 in the middle.
        double weight = 1.0 - static_cast<double>(spectrum.twiddle[static_cast<size_t>(16 + n)]);
        auto slot = static_cast<size_t>(n);
        spectrum.re[slot] = static_cast<float>(weight * demodulator->historyI(n));
        spectrum.im[slot] = static_cast<float>(weight * demodulator->historyQ(n));
    }
    spectrum.fft64();
}

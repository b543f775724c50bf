/*
 * Refreshes the spectrum from the demodulator's history before passing each symbol on, so the
 * decoder is called with spectrum() already matching that symbol.
 */
#include "rx/SpectrumTap.h"

#include <cstddef>

#include "rx/Demodulator.h"

SpectrumTap::SpectrumTap(const Demodulator& demodulator, SymbolSink& decoder)
    : demodulator(demodulator), decoder(decoder) {
    // The buffer member is constructed before this body runs, so its twiddles are filled; 16 + n
    // ends at 79, the last entry.
    for (size_t n = 0; n < window.size(); ++n) {
        window[n] = 1.0 - static_cast<double>(buffer.twiddle[16 + n]);
    }
}

void SpectrumTap::putSymbol(int16_t level, int32_t q, int32_t i) {
    transform(demodulator.historyI(), demodulator.historyQ());
    decoder.putSymbol(level, q, i);
}

void SpectrumTap::reset() {
    decoder.reset();
}

void SpectrumTap::transform(std::span<const int32_t, SpectrumBuffer::size> valuesI,
                            std::span<const int32_t, SpectrumBuffer::size> valuesQ) {
    for (size_t n = 0; n < window.size(); ++n) {
        buffer.re[n] = static_cast<float>(window[n] * valuesI[n]);
        buffer.im[n] = static_cast<float>(window[n] * valuesQ[n]);
    }
    buffer.fft64();
}

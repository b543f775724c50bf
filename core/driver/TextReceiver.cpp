/*
 * Feeds samples through the chain, which calls the Collector back while it processes them. The
 * chain pulls samples one by one, and the running count stamps each character and symbol. The
 * output vector is attached only during process() and finish(); a character arriving at another
 * time is dropped. The phase steps between symbols are summed up on the way for the quality
 * figures.
 */
#include "driver/TextReceiver.h"

#include <complex>

#include "decode/QpskDecoder.h"

int TextReceiver::deliveryDelaySymbols(ModulationMode mode) {
    constexpr int closingZeros = 2;
    return mode == ModulationMode::Bpsk ? closingZeros : closingZeros + QpskDecoder::decisionDepth;
}

TextReceiver::TextReceiver(ModeProfile profile, int16_t centreFrequency,
                           const AlphabetTables& tables)
    : modeProfile(profile), chain(profile, centreFrequency, collector) {
    collector.consumed = &consumed;
    tables.applyTo(chain);
}

void TextReceiver::process(std::span<const int16_t> samples, std::vector<Character>& out) {
    collector.out = &out;
    auto next = samples.begin();
    chain.processStream([&](int32_t& sample) {
        if (next == samples.end()) {
            return false;
        }
        sample = *next++;
        // Counted before the chain gets the sample, so a character it completes is stamped with
        // the sample's index + 1.
        ++consumed;
        return true;
    });
    collector.out = nullptr;
}

void TextReceiver::finish(std::vector<Character>& out) {
    collector.out = &out;
    // No samples are consumed here, so these characters all carry the final count.
    chain.finish();
    collector.out = nullptr;
}

std::vector<TextReceiver::Character> TextReceiver::tentative() const {
    // A bit at depth d is decided, and its character delivered, decisionDepth - d symbols
    // after the latest.
    const double symbolLength = modeProfile.samplesPerSymbol();
    std::vector<Character> out;
    for (const SymbolDecoder::Tentative& held : chain.decoder().tentative()) {
        // At 256 samples per symbol, a bit 3 symbols short of decisionDepth comes 768 samples
        // after the latest symbol.
        const auto delay =
            static_cast<int64_t>((QpskDecoder::decisionDepth - held.depth) * symbolLength);
        out.push_back({static_cast<uint8_t>(held.index & 0xFF), collector.lastSymbol + delay});
    }
    return out;
}

void TextReceiver::Collector::putChar(int16_t index) {
    if (out != nullptr) {
        out->push_back({static_cast<uint8_t>(index & 0xFF), *consumed});
    }
}

void TextReceiver::Collector::showSymbol(int32_t q, int32_t i) {
    lastSymbol = *consumed;
    // d = v conj(previous), v = i + j q; d^4 / |d|^3 has the real part |d| cos(4 arg d).
    const std::complex<double> step =
        std::complex<double>(i, q) * std::conj(std::complex<double>(previousI, previousQ));
    const double size = std::abs(step);
    // The first symbol has no predecessor, so its step is 0 and would divide by zero. A quarter
    // turn d = 2j adds 16 / 8 = 2, its full size; an eighth of a turn adds minus its size.
    if (size > 0.0) {
        const std::complex<double> squared = step * step;
        const double onGridPart = (squared * squared).real() / (size * size * size);
        onGrid += onGridPart;
        weight += size;
        if (earlySteps < startSymbols) {
            earlyOnGrid += onGridPart;
        }
    }
    // Counts symbols, including those whose step was 0 and added nothing.
    if (earlySteps < startSymbols) {
        ++earlySteps;
    }
    if (steps.size() < recordedSteps) {
        // Rounded to quarter turns as the QPSK decoder rounds them: by the signs of the phase
        // advance's projections onto the two diagonals.
        constexpr uint8_t quadrantStep[4] = {0, 3, 1, 2};
        const double dot = previousI * i + previousQ * q;
        const double cross = previousQ * i - previousI * q;
        // cross is minus the imaginary part of d: d = j gives dot 0 and cross -1, so index 1 and
        // step 3, while d = -j gives step 1. The first symbol is recorded as 0.
        steps.push_back(quadrantStep[(dot - cross < 0.0 ? 2 : 0) + (dot + cross < 0.0 ? 1 : 0)]);
    }
    previousI = i;
    previousQ = q;
}

double TextReceiver::symbolQuality() const {
    // Lies between -1 and 1, and is 0 until a step has any size.
    return collector.weight > 0.0 ? collector.onGrid / collector.weight : 0.0;
}

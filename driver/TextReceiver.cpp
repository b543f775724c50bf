/*
 * Runs spans of samples through the chain and gathers the decoded characters, each stamped with
 * the count of samples consumed so far. That count runs on across calls, while the collector's
 * output pointer is set only during process and finish.
 */
#include "driver/TextReceiver.h"

#include "decode/QpskDecoder.h"

int TextReceiver::deliveryDelaySymbols(ModulationMode mode) {
    constexpr int closingZeros = 2;
    // Both QPSK modes add the decoder's decision depth to the two closing 0 bits.
    return mode == ModulationMode::Bpsk ? closingZeros : closingZeros + QpskDecoder::decisionDepth;
}

TextReceiver::TextReceiver(ModulationMode mode, int16_t centreFrequency,
                           const AlphabetTables& tables)
    : modulation(mode), chain(mode, centreFrequency, collector) {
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
        ++consumed;
        return true;
    });
    collector.out = nullptr;
}

void TextReceiver::finish(std::vector<Character>& out) {
    collector.out = &out;
    chain.finish();
    collector.out = nullptr;
}

void TextReceiver::Collector::putChar(int16_t index, int16_t) {
    // Outside process and finish there is no vector to fill, so the character is dropped.
    if (out != nullptr) {
        out->push_back({static_cast<uint8_t>(index & 0xFF), *consumed});
    }
}

void TextReceiver::Collector::showSymbol(int32_t, int32_t, int16_t) {}

/*
 * Checks the samples of whole transmitted frames. A frame is recorded in memory and compared
 * either by length or, sample for sample, with what a separate modulator makes from a hand-written
 * list of phases. The lists show the frame's layout: four symbols of phase 0, four idle symbols,
 * the phrase, four more idle symbols and a closing 4.
 */
#include "driver/Transmitter.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/SineTable.h"
#include "tx/Modulator.h"

namespace {

struct SampleRecorder {
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

std::vector<int16_t> frameSamples(ModulationMode mode, const char* phrase,
                                  void (*loadCodes)(SymbolEncoder&) = nullptr) {
    Transmitter transmitter(mode, 1000);
    // Codes must be set before the frame is sent; without this step the characters have none.
    if (loadCodes != nullptr) {
        loadCodes(transmitter.encoder());
    }
    SampleRecorder recorder;
    transmitter.sendFrame(phrase, recorder);
    return recorder.samples;
}

// The samples a modulator makes for the given phase symbols, one period each.
std::vector<int16_t> modulate(const std::vector<uint16_t>& phases) {
    SineTable table;
    Modulator modulator(table, ModeProfile(), ModeProfile::sampleRate, 1000);
    std::vector<int16_t> samples;
    for (uint16_t phase : phases) {
        modulator.moveTo(phase);
        Modulator::Sample sample{};
        // Periods differ in length, as 4587 samples for 13 symbols do not divide evenly, so the
        // end flag decides and not a count. The flagged sample still belongs to the period.
        do {
            sample = modulator.nextSample();
            samples.push_back(sample.value);
        } while (!sample.endsPeriod);
    }
    return samples;
}

TEST(Transmitter, EmptyBpskPhraseIsThirteenSymbols) {
    std::vector<int16_t> samples = frameSamples(ModulationMode::Bpsk, "");
    EXPECT_EQ(samples.size(), 4587u);
    EXPECT_EQ(samples.front(), 0) << "the first sample starts from silence";
    EXPECT_EQ(samples, modulate({0, 0, 0, 0, 2, 0, 2, 0, 2, 0, 2, 0, 4}));
}

TEST(Transmitter, TwoBitCodeAddsFourSymbols) {
    // Code 3 is 11; with the two 0 bits sent before it, that makes four symbols, 17 in all.
    auto twoBitA = [](SymbolEncoder& encoder) { encoder.setCode('A', 3); };
    EXPECT_EQ(frameSamples(ModulationMode::Bpsk, "A", twoBitA).size(), 5998u);
    EXPECT_EQ(frameSamples(ModulationMode::Qpsk, "A", twoBitA).size(), 5998u);
    EXPECT_EQ(frameSamples(ModulationMode::QpskReverse, "A", twoBitA).size(), 5998u);
}

TEST(Transmitter, QpskIdleUsesTheConvolutionalEncoder) {
    // Fresh encoder idle phases 3, 1, 0, 1 before the phrase; then 3, 1, 3, 1 after it.
    EXPECT_EQ(frameSamples(ModulationMode::Qpsk, ""),
              modulate({0, 0, 0, 0, 3, 1, 0, 1, 3, 1, 3, 1, 4}));
    // The reverse mode swaps phases 1 and 3 and leaves 0 as it is.
    EXPECT_EQ(frameSamples(ModulationMode::QpskReverse, ""),
              modulate({0, 0, 0, 0, 1, 3, 0, 3, 1, 3, 1, 3, 4}));
}

TEST(Transmitter, CharacterWithoutCodeIsOneSymbol) {
    auto latin1 = [](SymbolEncoder& encoder) { encoder.setCode(0xE9, 3); };
    // Byte 0xE9 is looked up as 233, not sign-extended: with a code it takes four symbols.
    EXPECT_EQ(frameSamples(ModulationMode::Bpsk, "\xE9", latin1).size(), 5998u);
    // Without a code one extra 2 follows the first idle symbols, which shifts the alternation
    // after it.
    EXPECT_EQ(frameSamples(ModulationMode::Bpsk, "\xE9"),
              modulate({0, 0, 0, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 4}));
}

}  // namespace

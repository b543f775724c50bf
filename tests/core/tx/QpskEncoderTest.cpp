/*
 * Traces bits through the convolutional encoder to transmitted phases. Each symbol shifts the
 * inverted data bit into a 5-bit state, looks up an output from 0 to 3 for that state and turns
 * the phase by that many quarter turns, backwards in reverse mode.
 */
#include "tx/QpskEncoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "tx/ConvolutionalCode.h"

namespace {

TEST(ConvolutionalCode, OutputTable) {
    // The index is the 5-bit state. The second half is the first with each value subtracted from
    // 3.
    const std::vector<uint16_t> expected = {0, 3, 1, 2, 1, 2, 0, 3, 2, 1, 3, 0, 3, 0, 2, 1,
                                            3, 0, 2, 1, 2, 1, 3, 0, 1, 2, 0, 3, 0, 3, 1, 2};
    ConvolutionalCode code;
    EXPECT_EQ(std::vector<uint16_t>(code.outputs.begin(), code.outputs.end()), expected);
}

struct SymbolRun {
    std::vector<int> phases;
    std::vector<int> flags;
    std::vector<int> states;
};

SymbolRun sendSymbols(QpskEncoder& encoder, int count) {
    SymbolRun run;
    for (int n = 0; n < count; ++n) {
        SymbolEncoder::Symbol symbol = encoder.nextSymbol();
        run.phases.push_back(symbol.phase);
        run.flags.push_back(symbol.endsCharacter ? 1 : 0);
        run.states.push_back(encoder.encoderState());
    }
    return run;
}

TEST(QpskEncoder, IdleSettlesIntoHalfTurns) {
    QpskEncoder forward;
    SymbolRun run = sendSymbols(forward, 7);
    EXPECT_EQ(run.states, (std::vector<int>{1, 3, 7, 15, 31, 31, 31}));
    // The outputs for these states are 3, 2, 3, 1, 2, 2, 2, added modulo 4. State 31 repeats as
    // long as 0 bits are sent, and its output 2 is the half turn.
    EXPECT_EQ(run.phases, (std::vector<int>{3, 1, 0, 1, 3, 1, 3}));

    QpskEncoder reverse(true);
    EXPECT_EQ(sendSymbols(reverse, 7).phases, (std::vector<int>{1, 3, 0, 3, 1, 3, 1}));
}

TEST(QpskEncoder, CharacterTakesAsManySymbolsAsInBpsk) {
    QpskEncoder forward;
    QpskEncoder reverse(true);
    for (QpskEncoder* encoder : std::vector<QpskEncoder*>{&forward, &reverse}) {
        encoder->setCode(1, 3);
        encoder->loadChar(1);
    }
    SymbolRun forwardRun = sendSymbols(forward, 4);
    SymbolRun reverseRun = sendSymbols(reverse, 4);
    // The bits 0, 0, 1, 1 enter inverted, which gives the states 1, 3, 6 and 12.
    EXPECT_EQ(forwardRun.states, (std::vector<int>{1, 3, 6, 12}));
    EXPECT_EQ(forwardRun.phases, (std::vector<int>{3, 1, 1, 0}));
    EXPECT_EQ(reverseRun.phases, (std::vector<int>{1, 3, 3, 0}));
    EXPECT_EQ(forwardRun.flags, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(reverseRun.flags, forwardRun.flags);
}

TEST(QpskEncoder, ClearResetsOnlyTheConvolutionalState) {
    QpskEncoder encoder;
    sendSymbols(encoder, 3);
    int16_t phase = encoder.phase();
    encoder.clear();
    EXPECT_EQ(encoder.encoderState(), 0);
    EXPECT_EQ(encoder.phase(), phase);
}

}  // namespace

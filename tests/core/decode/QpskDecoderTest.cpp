#include "decode/QpskDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/decode/RecordingCharSink.h"
#include "driver/AlphabetLoader.h"
#include "tx/QpskEncoder.h"

namespace {

const int16_t initialMetric[16] = {9, 10, 5, 7, 7, 5, 8, 9, 7, 5, 7, 6, 5, 4, 2, 0};

// Sends the vector of an absolute carrier phase of `quarterTurns`, as the front end delivers it:
// (i, q) proportional to (cos phase, -sin phase).
void sendPhase(QpskDecoder& decoder, int quarterTurns) {
    constexpr int32_t amplitude = 3000 << 16;
    const int32_t cosines[4] = {1, 0, -1, 0};
    const int32_t sines[4] = {0, 1, 0, -1};
    int p = quarterTurns & 3;
    decoder.putSymbol(44, -sines[p] * amplitude, cosines[p] * amplitude);
}

TEST(QpskDecoder, StartsInTheIdleSteadyState) {
    QpskDecoder decoder;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(decoder.survivors()[k].metric, initialMetric[k]);
        EXPECT_EQ(decoder.survivors()[k].path, 0xFFFFFFF0u + static_cast<uint32_t>(k));
    }
}

TEST(QpskDecoder, FirstSixteenBitsAreZeroWhateverArrives) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (bool reverse : {false, true}) {
        QpskDecoder decoder(nullptr, reverse);
        for (int n = 0; n < 16; ++n) {
            decoder.putSymbol(0, any(random), any(random));
            EXPECT_EQ(decoder.framing().pending(), 0) << "symbol " << n;
        }
    }
}

TEST(QpskDecoder, LongIdleSettlesWithStateFiveOffTheIdlePath) {
    RecordingCharSink sink;
    QpskDecoder decoder(&sink);
    for (int n = 0; n < 200; ++n) {
        sendPhase(decoder, 2 * n);
        if (n >= 4) {  // after the transient of the first symbol, which has step 0
            EXPECT_EQ(decoder.survivors()[15].metric, 0) << n;
        }
    }
    EXPECT_TRUE(sink.characters.empty());
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(decoder.survivors()[k].metric, initialMetric[k]) << k;
        // State 5 is reached by transition 5 from state 2, whose path is all idle bits.
        uint32_t expected = k == 5 ? 0xFFFFFFE5u : 0xFFFFFFF0u + static_cast<uint32_t>(k);
        EXPECT_EQ(decoder.survivors()[k].path, expected) << k;
    }
}

TEST(QpskDecoder, EqualCandidatesSelectTheUpperPredecessor) {
    QpskDecoder::Survivors start;
    start.fill({20, 0});
    // The first symbol has step 0: transition 0 (expected 0) costs 0, transition 16
    // (expected 3) costs 2, so these metrics tie for state 0.
    start[0] = {2, 0x0000AAA0u};
    start[8] = {0, 0x00005558u};
    QpskDecoder decoder(nullptr, false, start);
    decoder.putSymbol(0, 1 << 20, 1 << 20);
    EXPECT_EQ(decoder.survivors()[0].path, 0x00005558u << 1);
    EXPECT_EQ(decoder.survivors()[0].metric, 2) << "state 1 holds the best candidate, 0";
}

TEST(QpskDecoder, EightVotesOfSixteenDecideZero) {
    // All metrics 0 and a first step of 0: states 0, 2, 4, 6, 9, 11, 13 and 15 take their lower
    // predecessor (0..7), the others their upper one (8..15); bit 19 of a predecessor becomes
    // bit 20 of its successor.
    auto decide = [](uint32_t lowerPredecessorBit19) {
        QpskDecoder::Survivors start;
        for (size_t k = 0; k < start.size(); ++k) {
            start[k] = {0, k < 8 ? lowerPredecessorBit19 : 0u};
        }
        QpskDecoder decoder(nullptr, false, start);
        decoder.putSymbol(0, 0, 0);
        return decoder.framing().lastBit() ? 1 : 0;
    };
    EXPECT_EQ(decide(1u << 19), 0) << "8 votes";
    EXPECT_EQ(decide(0), 1) << "no votes";
}

struct Transmission {
    std::string decoded;
    std::vector<int> lastBitSymbols;  // symbol number carrying each character's last code bit
    std::vector<int> deliverySymbols;
};

class DeliveryRecorder : public RecordingCharSink {
  public:
    void putChar(int16_t index) override {
        RecordingCharSink::putChar(index);
        decoded += static_cast<char>(index);
        deliveries.push_back(symbol);
    }
    int symbol = 0;
    std::string decoded;
    std::vector<int> deliveries;
};

// Sends 30 idle symbols, the text and 4 idle symbols through `send`; returns, for each
// character, the number of symbols sent up to the one carrying its last code bit.
std::vector<int> sendText(QpskEncoder& encoder, const std::string& text,
                          const std::function<void(int16_t)>& send) {
    int sent = 0;
    auto one = [&](int16_t phase) {
        ++sent;
        send(phase);
    };
    for (int n = 0; n < 30; ++n) {
        one(encoder.nextSymbol().phase);
    }
    std::vector<int> lastBitSymbols;
    for (unsigned char c : text) {
        encoder.loadChar(c);
        SymbolEncoder::Symbol symbol{};
        do {
            symbol = encoder.nextSymbol();
            one(symbol.phase);
        } while (!symbol.endsCharacter);
        lastBitSymbols.push_back(sent);
    }
    for (int n = 0; n < 4; ++n) {
        one(encoder.nextSymbol().phase);
    }
    return lastBitSymbols;
}

Transmission transmit(QpskEncoder& encoder, bool reverse, const std::string& text,
                      bool flushAtEnd) {
    DeliveryRecorder sink;
    QpskDecoder decoder(&sink, reverse);
    std::string alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    AlphabetLoader(stdout, alphabet.c_str()).load(encoder);
    AlphabetLoader(stdout, alphabet.c_str()).load(decoder);

    Transmission result;
    auto send = [&](int16_t phase) {
        ++sink.symbol;
        sendPhase(decoder, phase);
    };
    result.lastBitSymbols = sendText(encoder, text, send);
    if (flushAtEnd) {
        decoder.flush();
    }
    result.decoded = sink.decoded;
    result.deliverySymbols = sink.deliveries;
    return result;
}

TEST(QpskDecoder, DeliversEachCharacter22SymbolsAfterItsLastBit) {
    QpskEncoder encoder;
    std::string text = "Viterbi decoding of words";
    Transmission t = transmit(encoder, false, text + std::string(8, ' '), false);
    ASSERT_GE(t.decoded.size(), text.size());
    EXPECT_EQ(t.decoded.substr(0, text.size()), text);
    for (size_t n = 0; n < text.size(); ++n) {
        EXPECT_EQ(t.deliverySymbols[n], t.lastBitSymbols[n] + 22) << n;
    }
}

TEST(QpskDecoder, FlushDeliversTheHeldBackCharacters) {
    QpskEncoder encoder;
    const std::string text = "end of text";
    std::string unflushed = transmit(encoder, false, text, false).decoded;
    EXPECT_LT(unflushed.size(), text.size());
    EXPECT_EQ(unflushed, text.substr(0, unflushed.size()));
    QpskEncoder again;
    EXPECT_EQ(transmit(again, false, text, true).decoded, text);
}

// A peek at the best path gives what flush() would deliver now, at the depths that put each
// character 22 symbols after its last bit, and peeking at every symbol changes nothing.
TEST(QpskDecoder, TentativeCharactersAreTheHeldBackOnesAndChangeNothing) {
    const std::string text = "peek at it";
    std::string alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    QpskEncoder encoder;
    AlphabetLoader(stdout, alphabet.c_str()).load(encoder);
    DeliveryRecorder peeked;
    DeliveryRecorder plain;
    QpskDecoder decoder(&peeked);
    QpskDecoder untouched(&plain);
    AlphabetLoader(stdout, alphabet.c_str()).load(decoder);
    AlphabetLoader(stdout, alphabet.c_str()).load(untouched);
    std::vector<SymbolDecoder::Tentative> held;
    auto send = [&](int16_t phase) {
        ++peeked.symbol;
        sendPhase(decoder, phase);
        sendPhase(untouched, phase);
        held = decoder.tentative();
    };
    const std::vector<int> lastBitSymbols = sendText(encoder, text, send);
    ASSERT_LT(peeked.decoded.size(), text.size());
    std::string shown = peeked.decoded;
    for (const SymbolDecoder::Tentative& character : held) {
        shown += static_cast<char>(character.index);
        // The character's bits end two symbols before its last one, which closes it.
        const std::size_t n = shown.size() - 1;
        EXPECT_EQ(peeked.symbol - character.depth, lastBitSymbols[n] + 2) << n;
    }
    EXPECT_EQ(shown, text);
    decoder.flush();
    untouched.flush();
    EXPECT_EQ(peeked.decoded, text);
    EXPECT_EQ(plain.decoded, peeked.decoded);
}

TEST(QpskDecoder, ReverseSettingMustMatchTheEncoder) {
    const std::string text = "reverse";
    QpskEncoder reverseEncoder(true);
    EXPECT_EQ(transmit(reverseEncoder, true, text, true).decoded, text);
    QpskEncoder mismatched(true);
    EXPECT_NE(transmit(mismatched, false, text, true).decoded, text);
    QpskEncoder forward;
    EXPECT_NE(transmit(forward, true, text, true).decoded, text);
}

}  // namespace

#include "decode/QpskDecoder.h"

#include <algorithm>

#include "common/FixedPoint.h"

namespace {

// Phase step in quarter turns by 2 * (diff < 0) + (sum < 0).
constexpr unsigned quadrantStep[4] = {0, 3, 1, 2};

// Distance between the decided step (row) and the expected step (column): 0 for a match, 2 for
// a quarter turn apart, 3 for opposite steps.
constexpr int16_t branchMetric[4][4] = {
    {0, 2, 3, 2},
    {2, 0, 2, 3},
    {3, 2, 0, 2},
    {2, 3, 2, 0},
};

// The metrics a long, clean idle signal settles to; state 15 is the idle state.
constexpr int16_t initialMetric[QpskDecoder::stateCount] = {9, 10, 5, 7, 7, 5, 8, 9,
                                                            7, 5,  7, 6, 5, 4, 2, 0};

}  // namespace

QpskDecoder::Survivors QpskDecoder::idleSurvivors() {
    Survivors idle;
    for (int state = 0; state < stateCount; ++state) {
        // Bits 4..31 all 1: the complemented 0 bits of the idle signal.
        idle[static_cast<size_t>(state)] = {initialMetric[state],
                                            0xFFFFFFF0u + static_cast<uint32_t>(state)};
    }
    return idle;
}

void QpskDecoder::reset() {
    prevI = 0;
    prevQ = 0;
    framer.clear();
    trellis = idleSurvivors();
}

void QpskDecoder::putSymbol(int16_t, int32_t q, int32_t i) {
    if (sink != nullptr) {
        sink->showSymbol(q, i);
    }
    unsigned step = phaseStep(q, i);
    if (reverse) {
        step = (4 - step) & 3u;
    }
    addCompareSelect(step);
    frameBit(decideBit());
}

unsigned QpskDecoder::phaseStep(int32_t q, int32_t i) {
    // Scaled to 15 bits, so that no product or sum below can overflow.
    int32_t scaledQ = q >> 17;
    int32_t scaledI = i >> 17;
    int32_t dot = prevI * scaledI + prevQ * scaledQ;
    int32_t cross = prevQ * scaledI - prevI * scaledQ;
    prevI = scaledI;
    prevQ = scaledQ;
    // diff and sum project the phase advance onto the two diagonals.
    int32_t diff = dot - cross;
    int32_t sum = dot + cross;
    return quadrantStep[(diff < 0 ? 2u : 0u) + (sum < 0 ? 1u : 0u)];
}

void QpskDecoder::addCompareSelect(unsigned step) {
    // A transition j = predecessor * 2 + newest bit leads from state j >> 1 to state j & 15.
    constexpr int transitionCount = 2 * stateCount;
    std::array<int32_t, transitionCount> metrics;
    std::array<uint32_t, transitionCount> paths;
    int32_t best = 255;
    for (int j = 0; j < transitionCount; ++j) {
        const Survivor& from = trellis[j >> 1];
        metrics[j] = from.metric + branchMetric[step][code.outputs[j]];
        best = std::min(best, metrics[j]);
        paths[j] = (from.path << 1) + static_cast<uint32_t>(j & 1);
    }
    for (int state = 0; state < stateCount; ++state) {
        int winner = metrics[state] < metrics[state + stateCount] ? state : state + stateCount;
        trellis[state] = {metrics[winner] - best, paths[winner]};
    }
}

bool QpskDecoder::decideBit() const {
    constexpr uint32_t decisionBit = 1u << decisionDepth;
    auto votes = std::count_if(trellis.begin(), trellis.end(),
                               [](const Survivor& s) { return (s.path & decisionBit) != 0; });
    return votes < stateCount / 2;
}

const QpskDecoder::Survivor& QpskDecoder::bestSurvivor() const {
    return *std::min_element(
        trellis.begin(), trellis.end(),
        [](const Survivor& a, const Survivor& b) { return a.metric < b.metric; });
}

void QpskDecoder::flush() {
    const Survivor& best = bestSurvivor();
    for (int depth = decisionDepth - 1; depth >= 0; --depth) {
        frameBit(((best.path >> depth) & 1u) == 0);
    }
}

std::vector<SymbolDecoder::Tentative> QpskDecoder::tentative() const {
    // Along the best survivor through a copy of the framing, as flush() goes.
    VaricodeFramer peek = framer;
    const Survivor& best = bestSurvivor();
    std::vector<Tentative> out;
    for (int depth = decisionDepth - 1; depth >= 0; --depth) {
        if (std::optional<int16_t> character = peek.frameBit(((best.path >> depth) & 1u) == 0)) {
            out.push_back({*character, depth});
        }
    }
    return out;
}

void QpskDecoder::frameBit(bool bit) {
    std::optional<int16_t> character = framer.frameBit(bit);
    if (character && sink != nullptr) {
        sink->putChar(*character);
    }
}

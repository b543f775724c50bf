#include "band/ModeDecision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "tx/ConvolutionalCode.h"

namespace {

// The QPSK decoder's distances between a decided step (row) and an expected one (column).
constexpr int branchMetric[4][4] = {
    {0, 2, 3, 2},
    {2, 0, 2, 3},
    {3, 2, 0, 2},
    {2, 3, 2, 0},
};

// The least metric of any path of the code through the steps, its growth summed.
double pathCost(std::span<const uint8_t> steps, bool reverse) {
    static const ConvolutionalCode code;
    constexpr int states = ConvolutionalCode::stateCount / 2;
    std::array<int, states> metrics{};
    double total = 0.0;
    for (uint8_t received : steps) {
        const unsigned step = reverse ? (4u - received) & 3u : received;
        std::array<int, states> next;
        next.fill(std::numeric_limits<int>::max());
        for (int transition = 0; transition < ConvolutionalCode::stateCount; ++transition) {
            const int metric =
                metrics[static_cast<std::size_t>(transition >> 1)] +
                branchMetric[step][code.outputs[static_cast<std::size_t>(transition)]];
            auto& to = next[static_cast<std::size_t>(transition & (states - 1))];
            to = std::min(to, metric);
        }
        const int best = *std::min_element(next.begin(), next.end());
        for (int& metric : next) {
            metric -= best;
        }
        total += best;
        metrics = next;
    }
    return total;
}

}  // namespace

double ModeDecision::cost(ModulationMode mode, std::span<const uint8_t> steps) {
    if (steps.empty()) {
        return 1.0;
    }
    // Over the cost of noise: 1 per step as BPSK (half the steps odd, 2 each), 0.5 as QPSK.
    constexpr double quarterTurnOff = 2.0;
    constexpr double bpskNoise = 1.0;
    constexpr double qpskNoise = 0.5;
    const auto length = static_cast<double>(steps.size());
    if (mode != ModulationMode::Bpsk) {
        return pathCost(steps, mode == ModulationMode::QpskReverse) / (qpskNoise * length);
    }
    const auto odd =
        std::count_if(steps.begin(), steps.end(), [](uint8_t step) { return (step & 1u) != 0; });
    return quarterTurnOff * static_cast<double>(odd) / (bpskNoise * length);
}

bool ModeDecision::decisive(double best, double second, std::size_t steps) {
    // Summed over the steps, a cost in units of noise's cost per step scatters about as much as
    // a count of that size does (half the steps odd under BPSK: 2 units for each). Three
    // times the scatter of the difference apart: noise's costs (about 1 each) some 4 /
    // sqrt(steps) apart, a clean signal's (near 0) by far less, its text being short.
    constexpr double margin = 3.0;
    return steps > 0 &&
           second - best >= margin * std::sqrt((best + second) / static_cast<double>(steps));
}

bool ModeDecision::turnsAsASignal(std::span<const uint8_t> steps) {
    // Text holds both half turns and steps of 0 in fair shares, where a steady carrier, or
    // noise so narrow that its phase hardly moves from one symbol to the next, has steps near 0
    // only, and such noise half a baud off the channel's centre turns by about half a turn at
    // every step, as an idle signal does.
    constexpr double fewestHalfTurns = 0.2;
    constexpr double fewestStill = 0.1;
    // Fewer steps say nothing: a short transmission at 125 baud has some 40.
    constexpr std::size_t fewestJudged = 32;
    const auto length = static_cast<double>(steps.size());
    auto share = [&](uint8_t value) {
        return static_cast<double>(std::count(steps.begin(), steps.end(), value)) / length;
    };
    return steps.size() >= fewestJudged && share(2) >= fewestHalfTurns && share(0) >= fewestStill;
}

bool ModeDecision::coded(double cost, std::span<const uint8_t> steps) {
    // Noise's cost scatters by about 1 / sqrt(steps) around 1 in every mode: a signal's lies
    // three times that below.
    constexpr double margin = 3.0;
    // Narrow noise's cost lies under 1 by a bias of its own, which on a long stretch stands
    // some times its scatter below 1 (0.9 over 900 steps), where a signal's lies far lower.
    constexpr double greatest = 0.7;
    return turnsAsASignal(steps) && cost < greatest &&
           cost < 1.0 - margin / std::sqrt(static_cast<double>(steps.size()));
}

bool ModeDecision::surelyCoded(double cost, std::span<const uint8_t> steps) {
    // No noise, however narrow, fits a code that well (the best seen: 0.44).
    constexpr double greatest = 0.3;
    return turnsAsASignal(steps) && cost < greatest;
}

bool ModeDecision::clearlyCoded(double cost, std::span<const uint8_t> steps) {
    // Over the first 128 steps a weak signal's fit may lie under coded()'s greatest and its
    // longer fit above it: then nothing is printed. This far under it, the longer fit stays
    // under (0.7 here showed lines of signals near their threshold that were never printed).
    constexpr double greatest = 0.5;
    return coded(cost, steps) && cost < greatest;
}

#include "band/ModeDecision.h"

#include <algorithm>
#include <array>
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
std::vector<double> pathCosts(std::span<const uint8_t> steps, bool reverse) {
    static const ConvolutionalCode code;
    constexpr int states = ConvolutionalCode::stateCount / 2;
    std::array<int, states> metrics{};
    std::vector<double> totals{0.0};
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
        totals.push_back(totals.back() + best);
        metrics = next;
    }
    return totals;
}

}  // namespace

std::vector<double> ModeDecision::costs(ModulationMode mode, std::span<const uint8_t> steps) {
    if (mode != ModulationMode::Bpsk) {
        return pathCosts(steps, mode == ModulationMode::QpskReverse);
    }
    constexpr double quarterTurnOff = 2.0;
    std::vector<double> totals{0.0};
    for (uint8_t step : steps) {
        totals.push_back(totals.back() + ((step & 1u) != 0 ? quarterTurnOff : 0.0));
    }
    return totals;
}

bool ModeDecision::decisive(double best, double second) {
    // Some ten symbols' worth of errors, and a third less than the next.
    constexpr double leastMargin = 20.0;
    constexpr double greatestShare = 0.67;
    return second - best >= leastMargin && best <= greatestShare * second;
}

bool ModeDecision::coded(ModulationMode mode, std::span<const double> costs) {
    // Over 64 steps noise's cost per step scatters by about a tenth around its mean: a window
    // at less than 0.4 of that mean is a signal's.
    constexpr std::size_t window = 64;
    constexpr std::size_t hop = 8;
    constexpr double share = 0.4;
    const double noise = mode == ModulationMode::Bpsk ? 1.0 : 0.5;
    if (costs.size() <= window) {
        return costs.size() > 1 &&
               costs.back() < share * noise * static_cast<double>(costs.size() - 1);
    }
    for (std::size_t start = 0; start + window < costs.size(); start += hop) {
        if (costs[start + window] - costs[start] < share * noise * window) {
            return true;
        }
    }
    return false;
}

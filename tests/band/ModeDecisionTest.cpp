// How well phase steps fit each mode: a short clean text in a long idle tells its mode beyond
// doubt, noise tells none, and narrow noise's steps, which fit every mode a little better than
// white noise's do, are not taken for a weak signal's however long they last.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "band/ModeDecision.h"
#include "tx/ConvolutionalCode.h"

namespace {

// The steps of the QPSK code for the bits given, from the state the idle leaves.
std::vector<uint8_t> encoded(const std::vector<int>& bits) {
    const ConvolutionalCode code;
    constexpr unsigned stateMask = ConvolutionalCode::stateCount - 1;
    unsigned state = stateMask;
    std::vector<uint8_t> steps;
    for (int bit : bits) {
        state = ((state << 1) | static_cast<unsigned>(bit)) & stateMask;
        steps.push_back(static_cast<uint8_t>(code.outputs[state]));
    }
    return steps;
}

// Steps of 0, 1, 2 and 3 quarter turns in the numbers given, in random order.
std::vector<uint8_t> shuffled(std::vector<std::size_t> counts, unsigned seed) {
    std::vector<uint8_t> steps;
    for (std::size_t turn = 0; turn < counts.size(); ++turn) {
        steps.insert(steps.end(), counts[turn], static_cast<uint8_t>(turn));
    }
    std::mt19937 random(seed);
    std::shuffle(steps.begin(), steps.end(), random);
    return steps;
}

struct Costs {
    double best;
    double second;
};

Costs rankedCosts(const std::vector<uint8_t>& steps) {
    std::vector<double> costs;
    for (ModulationMode mode :
         {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse}) {
        costs.push_back(ModeDecision::cost(mode, steps));
    }
    std::sort(costs.begin(), costs.end());
    return {costs[0], costs[1]};
}

TEST(ModeDecision, AShortCleanTextInALongIdleTellsItsMode) {
    // "hello" at 62.5 baud: some 30 symbols of text between 30 and 90 symbols of idle.
    std::mt19937 random(3);
    std::vector<int> bits(30, 1);
    for (int k = 0; k < 28; ++k) {
        bits.push_back(static_cast<int>(random() & 1u));
    }
    bits.insert(bits.end(), 90, 1);
    std::vector<uint8_t> steps = encoded(bits);
    // A few steps a quarter turn off, as the chain makes where the carrier starts and ends.
    for (std::size_t k : {0, 2, 5, 150, 153}) {
        steps[k] = static_cast<uint8_t>((steps[k] + 1) & 3u);
    }
    EXPECT_LT(ModeDecision::cost(ModulationMode::Qpsk, steps), 0.15);
    const Costs costs = rankedCosts(steps);
    EXPECT_TRUE(ModeDecision::decisive(costs.best, costs.second, steps.size()));
}

TEST(ModeDecision, NoiseTellsNoMode) {
    for (unsigned seed = 0; seed < 20; ++seed) {
        const std::vector<uint8_t> steps = shuffled({150, 150, 150, 150}, seed);
        const Costs costs = rankedCosts(steps);
        EXPECT_FALSE(ModeDecision::decisive(costs.best, costs.second, steps.size())) << seed;
        EXPECT_FALSE(ModeDecision::coded(costs.best, steps)) << seed;
    }
}

TEST(ModeDecision, NarrowNoiseIsNoSignalHoweverLong) {
    // Odd steps in 42 % of the steps: a BPSK cost of 0.84, more than three times its scatter
    // under noise's over 900 steps.
    const std::vector<uint8_t> narrow = shuffled({270, 189, 252, 189}, 1);
    const double biased = ModeDecision::cost(ModulationMode::Bpsk, narrow);
    EXPECT_DOUBLE_EQ(biased, 0.84);
    EXPECT_FALSE(ModeDecision::coded(biased, narrow));
    EXPECT_FALSE(ModeDecision::surelyCoded(biased, narrow));
    // A weak BPSK signal: one step in five off by a quarter turn.
    const std::vector<uint8_t> weak = shuffled({120, 30, 120, 30}, 2);
    EXPECT_TRUE(ModeDecision::coded(ModeDecision::cost(ModulationMode::Bpsk, weak), weak));
}

}  // namespace

/*
 * Turns received symbol vectors into what a constellation plot needs: points scaled to an RMS of
 * 1, and the phase steps between symbols. Both constructors end in the three-argument one, which
 * fills the two lists; regionCentre() and regionOf() then work from the region count it took from
 * the mode.
 */
#include "plot/Constellation.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The vector before each one: none before the first.
std::vector<std::complex<double>> shiftedByOne(std::span<const std::complex<double>> vectors) {
    std::vector<std::complex<double>> previous;
    if (!vectors.empty()) {
        // Pairs a, b, c with 0, a, b. The check above matters: end() - 1 needs at least one
        // vector.
        previous.push_back(0.0);
        previous.insert(previous.end(), vectors.begin(), vectors.end() - 1);
    }
    return previous;
}

}  // namespace

Constellation::Constellation(std::span<const std::complex<double>> vectors, ModulationMode mode)
    : Constellation(vectors, shiftedByOne(vectors), mode) {}

Constellation::Constellation(std::span<const std::complex<double>> vectors,
                             std::span<const std::complex<double>> previous, ModulationMode mode)
    : regions(mode == ModulationMode::Bpsk ? 2 : 4) {
    double sumOfSquares = 0.0;
    for (std::complex<double> v : vectors) {
        sumOfSquares += std::norm(v);
    }
    // Stays 1 for no vectors or only zero ones, where the RMS would be a zero divisor.
    double scale = 1.0;
    if (sumOfSquares > 0.0) {
        scale = 1.0 / std::sqrt(sumOfSquares / static_cast<double>(vectors.size()));
    }
    for (std::size_t k = 0; k < vectors.size(); ++k) {
        points.push_back(vectors[k] * scale);
        if (previous[k] == 0.0) {
            continue;
        }
        std::complex<double> backTurn = std::conj(previous[k]) / std::abs(previous[k]);
        steps.push_back(vectors[k] * backTurn * scale);
    }
}

double Constellation::regionCentre(int region) const {
    return 2.0 * std::numbers::pi * region / regions;
}

int Constellation::regionOf(std::complex<double> step) const {
    if (step == 0.0) {
        return 0;
    }
    double turns = std::arg(step) / (2.0 * std::numbers::pi);  // -1/2 .. 1/2
    auto region = static_cast<int>(std::lround(turns * regions));
    // Brings negative regions into range: -90 degrees of four gives -0.25 * 4 = -1, then (-1 + 4)
    // % 4 = 3.
    return (region + regions) % regions;
}

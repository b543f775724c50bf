/*
 * Scales the symbol vectors to a mean power of 1 and turns each one back by its predecessor's
 * phase, leaving steps whose angle is the phase change; regionOf assigns such a step to the
 * nearest of the two or four evenly spaced centres.
 */
#include "tools/scope/Constellation.h"

#include <cmath>
#include <numbers>

Constellation::Constellation(std::span<const std::complex<double>> vectors, ModulationMode mode)
    : regions(mode == ModulationMode::Bpsk ? 2 : 4) {
    double sumOfSquares = 0.0;
    for (std::complex<double> v : vectors) {
        sumOfSquares += std::norm(v);
    }
    double scale = 1.0;
    if (sumOfSquares > 0.0) {
        scale = 1.0 / std::sqrt(sumOfSquares / static_cast<double>(vectors.size()));
    }
    for (std::size_t k = 0; k < vectors.size(); ++k) {
        points.push_back(vectors[k] * scale);
        // A step needs a nonzero predecessor, so steps can be shorter than points.
        if (k == 0 || vectors[k - 1] == 0.0) {
            continue;
        }
        std::complex<double> backTurn = std::conj(vectors[k - 1]) / std::abs(vectors[k - 1]);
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
    // With four regions, -90 degrees rounds to -1 and wraps to 3.
    return (region + regions) % regions;
}

#pragma once

#include <complex>
#include <span>
#include <vector>

#include "common/ModulationMode.h"

// The symbol vectors of a reception, scaled for display, and the phase change from each symbol
// to the next, which is what the differential decoders decide on: BPSK between two regions
// (unchanged or reversed), QPSK between four (steps of whole quarter turns, the borders on the
// diagonals).
class Constellation {
  public:
    Constellation(std::span<const std::complex<double>> vectors,  // angle = carrier phase
                  ModulationMode mode);
    // Vectors each with the one received before it (0 for none), as a thinned recording keeps
    // them.
    Constellation(std::span<const std::complex<double>> vectors,
                  std::span<const std::complex<double>> previous,  // as many as vectors
                  ModulationMode mode);

    int regionCount() const { return regions; }  // 2 for BPSK, 4 for the QPSK modes
    // The phase step at the middle of a region, radians: region * 2 pi / regionCount().
    double regionCentre(int region) const;  // region 0 .. regionCount() - 1
    // The region a phase step falls in; 0 for the zero vector.
    int regionOf(std::complex<double> step) const;

    // The vectors divided by their root-mean-square magnitude, so that a steady signal lies on
    // the unit circle whatever its level.
    std::vector<std::complex<double>> points;
    // Each vector turned back by the phase of the one before it, scaled as points; a vector
    // following a zero vector has no step. As many as points, at most.
    std::vector<std::complex<double>> steps;

  private:
    int regions;
};

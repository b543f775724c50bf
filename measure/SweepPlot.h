#pragma once

#include <string>
#include <vector>

#include "measure/ErrorRateSweep.h"
#include "plot/PlotCanvas.h"

// Draws the character error rate of every mode against the SNR on a logarithmic scale, with the
// bit-error rate of ideal differentially coherent BPSK for reference (and under Rayleigh fading
// when the points include a fading channel). Points without errors
// cannot sit on the scale: a curve stops at its last point with errors and a hollow marker on
// the bottom edge shows each point that had none.
class SweepPlot {
  public:
    static constexpr int width = 900;   // pixels
    static constexpr int height = 560;  // pixels

    // Points over a channel are drawn as squares, named `channelName`; `rayleighCurves` adds the
    // reference under Rayleigh fading.
    SweepPlot(const std::vector<ErrorRateSweep::Point>& points,
              std::size_t charactersPerPoint,  // sets the lowest rate shown, >= 1
              const std::string& channelName = "", bool rayleighCurves = false);

    void writePng(const std::string& path) const { canvas.writePng(path); }
    void writePng(FileStream& file) const { canvas.writePng(file); }

  private:
    PlotCanvas canvas;
};

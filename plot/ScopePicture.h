#pragma once

#include <cstdint>
#include <string>

#include "common/ModeProfile.h"
#include "plot/AudioWaterfall.h"
#include "plot/Constellation.h"
#include "plot/PlotAxes.h"
#include "plot/PlotCanvas.h"
#include "plot/SymbolRecorder.h"

// Draws the three views of one reception on a canvas: the waterfall of the whole audio band,
// the receiver's close-up waterfall around the centre frequency, and the constellation of the
// symbol vectors beside that of the phase change per symbol with the decision regions.
class ScopePicture {
  public:
    static constexpr int width = 1240;     // pixels
    static constexpr int height = 700;     // pixels
    static constexpr double range = 70.0;  // dB, most shown below a waterfall's peak

    struct Reception {
        std::string name;        // shown in the heading, e.g. the input file's name
        ModeProfile mode;        // any of the family
        double centreFrequency;  // Hz
        double sampleRate;       // Hz, > 0
    };

    ScopePicture(const Reception& reception, const AudioWaterfall& audio,
                 const SymbolRecorder& receiver);

    void writePng(const std::string& path) const { canvas.writePng(path); }

  private:
    struct Shading {
        double low;   // dB, drawn darkest
        double high;  // dB, drawn brightest
    };
    template <class Level>
    static Shading shadingOf(std::size_t count, Level level);
    static void heatColour(double fraction, double& r, double& g, double& b);  // fraction 0..1

    template <class Level>
    void drawHeat(const PlotAxes& axes, int columns, std::size_t rows, double firstX, double lastX,
                  double lastY, Shading shading, Level level);
    void drawColourBar(const PlotAxes::Box& beside, Shading shading, const std::string& label);
    void drawAudioWaterfall(const AudioWaterfall& audio);
    void drawCloseUp(const SymbolRecorder& receiver);
    void drawPoints(const PlotAxes& axes, const Constellation& constellation, bool steps);
    void drawRegions(const PlotAxes& axes, const Constellation& constellation);
    void drawConstellations(const SymbolRecorder& receiver);

    Reception reception;
    PlotCanvas canvas;
};

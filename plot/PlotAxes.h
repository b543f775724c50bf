#pragma once

#include <string>
#include <vector>

#include "plot/PlotCanvas.h"

// One rectangular plot on a canvas: maps data values to pixels on a linear or logarithmic
// scale and draws the frame, the tick marks with their values, the axis labels and a title.
class PlotAxes {
  public:
    struct Scale {
        double first;              // data value at the left or bottom edge
        double last;               // data value at the right or top edge; != first
        bool logarithmic = false;  // decades; then first and last must be > 0
    };
    struct Box {
        double left;    // pixels from the canvas's left edge
        double top;     // pixels from the canvas's top edge
        double width;   // pixels, > 0
        double height;  // pixels, > 0
    };

    PlotAxes(PlotCanvas& canvas, Box box, Scale horizontal, Scale vertical);

    double x(double value) const;  // pixel column of a horizontal data value
    double y(double value) const;  // pixel row of a vertical data value
    const Box& box() const { return area; }

    // Restricts drawing to the inside of the frame until unclip().
    void clip() const;
    void unclip() const;
    // Light grid lines at the ticks, to be drawn before the data.
    void drawGrid() const;
    // Frame, ticks and their values, labels and title, drawn over the data.
    void drawFrame(const std::string& horizontalLabel, const std::string& verticalLabel,
                   const std::string& title) const;

    static constexpr double fontSize = 12.0;  // pixels, tick values and labels

  private:
    static std::vector<double> ticks(const Scale& scale);
    static std::string tickText(double value, const Scale& scale);
    double position(double value, const Scale& scale, double start, double length) const;

    PlotCanvas& canvas;
    Box area;
    Scale horizontal;
    Scale vertical;
};

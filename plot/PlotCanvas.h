#pragma once

#include <cstdio>
#include <string>

#include <cairo.h>
#include <png.h>

#include "io/FileStream.h"

// An anti-aliased RGB drawing surface with a white background, written out as a PNG file.
// Drawing goes through context(); text() places labels in the sans-serif face. Cairo draws;
// libpng writes the file, unfiltered at the highest compression, to keep pictures small; its
// every write is checked.
class PlotCanvas {
  public:
    enum class Align { Left, Centre, Right };

    PlotCanvas(int width, int height);  // pixels, 1 .. 32767 each
    PlotCanvas(const PlotCanvas&) = delete;
    PlotCanvas& operator=(const PlotCanvas&) = delete;
    ~PlotCanvas();

    cairo_t* context() const { return cr; }
    int width() const { return cairo_image_surface_get_width(surface); }    // pixels
    int height() const { return cairo_image_surface_get_height(surface); }  // pixels

    // Draws text in black with its baseline at y (pixels), aligned on x; rotated a quarter turn
    // anticlockwise when vertical, for a y-axis label, so that x then runs up the page.
    void text(double x, double y, const std::string& label, Align align,
              double size,  // pixels, > 0
              bool vertical = false);
    // Writes the picture to `path`, "-" for standard output (refused when it is a terminal);
    // a file takes the place of an old one only once complete. Throws std::runtime_error
    // naming the path when the file cannot be written.
    void writePng(const std::string& path) const;
    // Writes the picture into a file opened by openPng(), which the caller then closes.
    void writePng(FileStream& file) const;
    static FileStream openPng(const std::string& path);

  private:
    // Writes rows of packed RGB bytes; 0, or the errno of the failed write (EIO for another
    // libpng error).
    static int encodePng(std::FILE* file, png_bytep* rows, int w, int h);

    cairo_surface_t* surface;
    cairo_t* cr;
};

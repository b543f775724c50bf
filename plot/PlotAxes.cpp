/*
 * Maps data values to pixels inside one box of a canvas and draws the grid, frame and labels
 * around them. Data coordinates go through position(), and grid and frame both take their values
 * from ticks(), so lines, marks and data line up. A caller draws the grid first, then its data
 * between clip() and unclip(), then the frame.
 */
#include "plot/PlotAxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

PlotAxes::PlotAxes(PlotCanvas& canvas, Box box, Scale horizontal, Scale vertical)
    : canvas(canvas), area(box), horizontal(horizontal), vertical(vertical) {}

// A linear 0 .. 50 over 100 pixels from 70 puts 25 at 70 + 0.5 * 100 = 120; a logarithmic 10 ..
// 1000 puts 100 halfway as well. Values beyond the scale land outside the box rather than at its
// edge.
double PlotAxes::position(double value, const Scale& scale, double start, double length) const {
    double fraction = 0.0;
    if (scale.logarithmic) {
        fraction = std::log10(value / scale.first) / std::log10(scale.last / scale.first);
    } else {
        fraction = (value - scale.first) / (scale.last - scale.first);
    }
    return start + fraction * length;
}

double PlotAxes::x(double value) const {
    return position(value, horizontal, area.left, area.width);
}

double PlotAxes::y(double value) const {
    // Pixel rows grow downwards, so this starts at the bottom edge and goes up by a negative
    // length.
    return position(value, vertical, area.top + area.height, -area.height);
}

// The save is undone by unclip(), so the two must pair up; any transform, source or line setting
// made in between is dropped with it. cairo_clip() also empties the current path.
void PlotAxes::clip() const {
    cairo_t* cr = canvas.context();
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width, area.height);
    cairo_clip(cr);
}

void PlotAxes::unclip() const {
    cairo_restore(canvas.context());
}

std::vector<double> PlotAxes::ticks(const Scale& scale) {
    const double low = std::min(scale.first, scale.last);
    const double high = std::max(scale.first, scale.last);
    std::vector<double> values;
    if (scale.logarithmic) {
        // 20 .. 20000 gives 100, 1000 and 10000; a scale without a power of ten inside gives no
        // ticks. The 1e-9 keeps end values that rounding moved slightly outside.
        for (double decade = std::ceil(std::log10(low) - 1e-9); decade <= std::log10(high) + 1e-9;
             decade += 1.0) {
            values.push_back(std::pow(10.0, decade));
        }
        return values;
    }
    // A step of 1, 2 or 5 times a power of ten giving about six ticks.
    const double rough = (high - low) / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Used when even factor 5 is too small: 0 .. 4000 has rough 667 and power 100, so the step is
    // 1000.
    double step = 10.0 * power;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    for (double value = std::ceil(low / step - 1e-9) * step; value <= high + step * 1e-9;
         value += step) {
        // Adding up steps can leave a tiny remainder or -0 in place of zero, which tickText()
        // would print.
        values.push_back(std::abs(value) < step * 1e-9 ? 0.0 : value);
    }
    return values;
}

std::string PlotAxes::tickText(double value, const Scale& scale) {
    char text[32];
    if (scale.logarithmic) {
        int exponent = static_cast<int>(std::lround(std::log10(value)));
        if (exponent >= -2 && exponent <= 2) {
            std::snprintf(text, sizeof text, "%g", value);
        } else {
            std::snprintf(text, sizeof text, "1e%d", exponent);
        }
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

void PlotAxes::drawGrid() const {
    cairo_t* cr = canvas.context();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_set_line_width(cr, 1.0);
    for (double value : ticks(horizontal)) {
        cairo_move_to(cr, x(value), area.top);
        cairo_line_to(cr, x(value), area.top + area.height);
    }
    for (double value : ticks(vertical)) {
        cairo_move_to(cr, area.left, y(value));
        cairo_line_to(cr, area.left + area.width, y(value));
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void PlotAxes::drawFrame(const std::string& horizontalLabel, const std::string& verticalLabel,
                         const std::string& title) const {
    cairo_t* cr = canvas.context();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, area.left, area.top, area.width, area.height);
    const double tick = 5.0;  // pixels
    double widestValue = 0.0;
    cairo_set_font_size(cr, fontSize);
    // Frame and tick marks gather in one path until the stroke below. cairo_save() does not cover
    // the path, so the text drawn in between leaves them in it.
    for (double value : ticks(horizontal)) {
        cairo_move_to(cr, x(value), area.top + area.height);
        cairo_line_to(cr, x(value), area.top + area.height + tick);
        canvas.text(x(value), area.top + area.height + tick + fontSize + 1.0,
                    tickText(value, horizontal), PlotCanvas::Align::Centre, fontSize);
    }
    for (double value : ticks(vertical)) {
        cairo_move_to(cr, area.left, y(value));
        cairo_line_to(cr, area.left - tick, y(value));
        std::string text = tickText(value, vertical);
        canvas.text(area.left - tick - 3.0, y(value) + fontSize / 3.0, text,
                    PlotCanvas::Align::Right, fontSize);
        cairo_text_extents_t extents;
        // Measured at the font size set above, so that the vertical label can be placed clear of
        // the widest value.
        cairo_text_extents(cr, text.c_str(), &extents);
        widestValue = std::max(widestValue, extents.x_advance);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    canvas.text(area.left + area.width / 2.0, area.top + area.height + tick + 2.4 * fontSize + 4.0,
                horizontalLabel, PlotCanvas::Align::Centre, fontSize);
    canvas.text(area.left - tick - widestValue - 10.0, area.top + area.height / 2.0, verticalLabel,
                PlotCanvas::Align::Centre, fontSize, true);
    canvas.text(area.left + area.width / 2.0, area.top - 8.0, title, PlotCanvas::Align::Centre,
                fontSize + 2.0);
}

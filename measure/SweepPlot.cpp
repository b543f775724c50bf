/*
 * Turns the points of an error-rate sweep into a finished chart, all within the constructor;
 * writing the PNG afterwards only saves the canvas. The ranges are worked out from the points
 * first, because the axes map every later coordinate. Drawing then runs from back to front: grid,
 * grey reference curves, coloured curves with markers, frame, and the legend on top. Colour stands
 * for the modulation and dashes for the symbol rate, in the plot and the legend alike. The helpers
 * share one cairo context, so colour, line width and dashes persist from one to the next until set
 * again.
 */
#include "measure/SweepPlot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "measure/DbpskReference.h"
#include "plot/PlotAxes.h"

namespace {

struct Ink {
    double r, g, b;  // 0 .. 1 each
};

// BPSK leaves the switch and takes the blue at the end, so any value without a case of its own
// would be blue too.
Ink inkOf(const ModeProfile& profile) {
    switch (profile.modulation) {
        case ModulationMode::Qpsk:
            return {0.85, 0.37, 0.0};
        case ModulationMode::QpskReverse:
            return {0.0, 0.6, 0.45};
        case ModulationMode::Bpsk:
            break;
    }
    return {0.0, 0.35, 0.7};
}

// The curves of the faster rates are dashed, more finely the faster.
std::vector<double> dashesOf(const ModeProfile& profile) {
    // Lengths of dash and gap in turn. The slowest rate returns an empty list, which means a solid
    // line.
    switch (profile.rate) {
        case SymbolRate::Baud63:
            return {10.0, 4.0};
        case SymbolRate::Baud125:
            return {3.0, 3.0};
        case SymbolRate::Baud31:
            break;
    }
    return {};
}

void setDashes(cairo_t* cr, const std::vector<double>& dashes) {
    // With a count of zero cairo turns dashing off, so an empty list restores solid lines.
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0.0);
}

// The rates among the modes, slowest first.
std::vector<ModeProfile> ratesOf(const std::vector<ModeProfile>& modes) {
    // The modulation is set to BPSK throughout, since these profiles serve only the references and
    // the axis label. A BPSK and a QPSK mode of the same rate therefore share one entry and one
    // grey curve.
    std::vector<ModeProfile> rates;
    for (SymbolRate rate : {SymbolRate::Baud31, SymbolRate::Baud63, SymbolRate::Baud125}) {
        if (std::any_of(modes.begin(), modes.end(),
                        [rate](const ModeProfile& mode) { return mode.rate == rate; })) {
            rates.emplace_back(ModulationMode::Bpsk, rate);
        }
    }
    return rates;
}

// "Eb/N0 = SNR + 19.03 dB", for each rate drawn.
std::string ebn0Label(const std::vector<ModeProfile>& rates) {
    std::string label = "Eb/N0 = SNR +";
    for (std::size_t k = 0; k < rates.size(); ++k) {
        char figure[64];
        // The Eb/N0 at an SNR of 0 dB is the offset itself: 2500 Hz over 31.25 bit/s is 80, or
        // 19.03 dB. With a second rate of 62.5 the label goes on with a comma and 16.02 dB, and
        // each figure then names its baud.
        std::snprintf(figure, sizeof figure, "%s %.2f dB", k == 0 ? "" : ",",
                      DbpskReference::ebn0(0.0, rates[k]));
        label += figure;
        if (rates.size() > 1) {
            std::snprintf(figure, sizeof figure, " at %g baud", rates[k].baud());
            label += figure;
        }
    }
    return label;
}

struct SnrRange {
    double low, high;  // dB
};

void drawReference(cairo_t* cr, const PlotAxes& axes, const ModeProfile& rate, bool rayleigh,
                   SnrRange snr, double floor) {
    // A rate whose own curves are solid gets dashes here, so a reference is never mistaken for a
    // measured curve.
    std::vector<double> dashes =
        dashesOf(rate).empty() ? std::vector<double>{6.0, 4.0} : dashesOf(rate);
    setDashes(cr, dashes);
    const int steps = 400;
    for (int k = 0; k <= steps; ++k) {
        // Steps are even in dB and include both ends: from -10 to 10 dB, k = 100 lands on -5.
        double at = snr.low + (snr.high - snr.low) * k / steps;
        double error = rayleigh ? DbpskReference::rayleighBitErrorRate(at, rate)
                                : DbpskReference::bitErrorRate(at, rate);
        // The theoretical rate falls towards zero at high SNR, where a logarithmic axis has no
        // place for it. Holding it a decade below the floor keeps the coordinate finite and
        // outside the visible range, so the curve still leaves through the bottom edge.
        error = std::max(error, floor / 10.0);
        if (k == 0) {
            cairo_move_to(cr, axes.x(at), axes.y(error));
        } else {
            cairo_line_to(cr, axes.x(at), axes.y(error));
        }
    }
    cairo_stroke(cr);
}

// A point's marker: a circle in noise alone, a square over the channel; filled when the
// point had errors, hollow on the bottom row when it had none.
void drawMarker(cairo_t* cr, double x, double y, bool impaired, bool filled) {
    // Without a new sub-path, cairo_arc would draw a line from any current point to the start of
    // the circle.
    cairo_new_sub_path(cr);
    if (impaired) {
        cairo_rectangle(cr, x - 3.5, y - 3.5, 7.0, 7.0);
    } else {
        cairo_arc(cr, x, y, 3.5, 0.0, 2.0 * std::numbers::pi);
    }
    if (filled) {
        cairo_fill(cr);
    } else {
        cairo_stroke(cr);
    }
}

// The curve and markers of one mode over one channel.
void drawCurve(cairo_t* cr, const PlotAxes& axes, const std::vector<ErrorRateSweep::Point>& points,
               const ModeProfile& mode, bool impaired, double zeroRow) {
    // Both passes below use this test: the first strokes the line, the second sets the markers
    // over it. Points are joined in the order given, so those of one mode should arrive sorted by
    // SNR.
    auto belongs = [&](const auto& point) {
        return point.mode == mode && point.impaired == impaired;
    };
    cairo_set_line_width(cr, impaired ? 1.2 : 2.0);
    setDashes(cr, dashesOf(mode));
    bool drawing = false;
    for (const auto& point : points) {
        if (!belongs(point)) {
            continue;
        }
        if (point.errors == 0) {
            // A point without errors breaks the line. With errors at 3, 4 and 6 dB but none at 5,
            // the line joins 3 to 4 and a new piece starts at 6; that lone point shows as a marker
            // only.
            drawing = false;
            continue;
        }
        double x = axes.x(point.snr);
        double y = axes.y(point.errorRate());
        if (drawing) {
            cairo_line_to(cr, x, y);
        } else {
            cairo_move_to(cr, x, y);
        }
        drawing = true;
    }
    cairo_stroke(cr);
    // Hollow markers are stroked, so the curve's dashes have to be cleared first or their outlines
    // would be broken.
    setDashes(cr, {});
    cairo_set_line_width(cr, 2.0);
    for (const auto& point : points) {
        if (belongs(point)) {
            bool errors = point.errors > 0;
            drawMarker(cr, axes.x(point.snr), errors ? axes.y(point.errorRate()) : zeroRow,
                       impaired, errors);
        }
    }
}

void drawCurves(cairo_t* cr, const PlotAxes& axes, const std::vector<ErrorRateSweep::Point>& points,
                const std::vector<ModeProfile>& modes, double floor) {
    for (std::size_t index = 0; index < modes.size(); ++index) {
        // Each mode's markers for error-free points on a row of their own along the bottom.
        const double zeroRow = axes.y(floor) - 6.0 - 9.0 * static_cast<double>(index);
        Ink ink = inkOf(modes[index]);
        cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
        // Squares come second and so lie over the circles where both share a spot.
        for (bool impaired : {false, true}) {
            drawCurve(cr, axes, points, modes[index], impaired, zeroRow);
        }
    }
}

void legendLine(cairo_t* cr, double left, double row, const std::vector<double>& dashes) {
    setDashes(cr, dashes);
    // Raised by 4 from the text's row so that the sample runs through the middle of the letters.
    cairo_move_to(cr, left, row - 4.0);
    cairo_line_to(cr, left + 28.0, row - 4.0);
    cairo_stroke(cr);
}

// The legend, top right inside the plot.
void drawLegend(PlotCanvas& canvas, const PlotAxes& axes, const std::vector<ModeProfile>& modes,
                const std::vector<ModeProfile>& rates, bool anyImpaired, bool rayleighCurves,
                const std::string& channelName) {
    cairo_t* cr = canvas.context();
    // The Rayleigh labels are longer.
    const double width = anyImpaired ? 345.0 : 275.0;
    // The background box starts 10 to the left of this and so ends 5 pixels inside the right edge
    // of the plot.
    const double left = axes.box().left + axes.box().width - width + 5.0;
    double row = axes.box().top + 20.0;
    const std::size_t rows =
        modes.size() + rates.size() * (anyImpaired ? 2 : 1) + (anyImpaired ? 2 : 1);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_rectangle(cr, left - 10.0, row - 14.0, width, 20.0 * static_cast<double>(rows) + 4.0);
    // Preserving the path lets the same rectangle be stroked as the grey border.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // Writes a label and moves down one row, so the line or marker belonging to a label must be
    // drawn before this is called.
    auto text = [&](const std::string& label) {
        canvas.text(left + 36.0, row, label, PlotCanvas::Align::Left, PlotAxes::fontSize);
        row += 20.0;
    };
    for (const ModeProfile& mode : modes) {
        Ink ink = inkOf(mode);
        cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
        cairo_set_line_width(cr, 2.0);
        legendLine(cr, left, row, dashesOf(mode));
        text(mode.name() + " characters");
    }
    for (bool rayleigh : {false, true}) {
        for (const ModeProfile& rate : rates) {
            if (rayleigh && !rayleighCurves) {
                continue;
            }
            double grey = rayleigh ? 0.6 : 0.3;
            cairo_set_source_rgb(cr, grey, grey, grey);
            cairo_set_line_width(cr, 1.5);
            legendLine(cr, left, row,
                       dashesOf(rate).empty() ? std::vector<double>{6.0, 4.0} : dashesOf(rate));
            std::string label =
                rayleigh ? "DBPSK bits, Rayleigh: 1/(2(1+Eb/N0))" : "DBPSK bits, exp(-Eb/N0) / 2";
            if (rates.size() > 1) {
                char baud[32];
                std::snprintf(baud, sizeof baud, ", %g baud", rate.baud());
                label += baud;
            }
            text(label);
        }
    }
    setDashes(cr, {});
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 2.0);
    if (anyImpaired) {
        // 14 is half the length of a line sample, which centres the marker in that column.
        drawMarker(cr, left + 14.0, row - 4.0, true, true);
        text("squares: over " + channelName);
    }
    drawMarker(cr, left + 14.0, row - 4.0, false, false);
    text("along the bottom: no errors");
}

}  // namespace

SweepPlot::SweepPlot(const std::vector<ErrorRateSweep::Point>& points,
                     std::size_t charactersPerPoint, const std::string& channelName,
                     bool rayleighCurves)
    : canvas(width, height) {
    // These ranges stand when there are no points, so that the axes still have a width.
    double snrLow = 0.0;
    double snrHigh = 1.0;
    double highest = 1.0;
    if (!points.empty()) {
        auto [low, high] =
            std::minmax_element(points.begin(), points.end(),
                                [](const auto& a, const auto& b) { return a.snr < b.snr; });
        snrLow = low->snr;
        // Points at a single SNR would give a range of zero width; with all at 5 dB the axis runs
        // from 5 to 6.
        snrHigh = std::max(high->snr, low->snr + 1.0);
    }
    for (const auto& point : points) {
        highest = std::max(highest, point.errorRate());
    }
    // One decade below a single error in a point, up to the next decade above the worst rate.
    const double floor =
        std::pow(10.0, std::floor(std::log10(1.0 / static_cast<double>(charactersPerPoint))) - 1.0);
    // highest is at least 1, and the small addend lifts an exact power of ten to the next decade:
    // a worst rate of 1 gives a ceiling of 10. Rates above 1 can occur, since extra characters
    // count as errors.
    const double ceiling = std::pow(10.0, std::ceil(std::log10(highest) + 1e-9));
    PlotAxes axes(canvas, {80.0, 50.0, 780.0, 430.0}, {snrLow, snrHigh}, {floor, ceiling, true});
    axes.drawGrid();
    cairo_t* cr = canvas.context();
    axes.clip();

    // The order of first appearance decides both the row of each mode's hollow markers and its
    // place in the legend.
    std::vector<ModeProfile> modes;
    for (const auto& point : points) {
        if (std::find(modes.begin(), modes.end(), point.mode) == modes.end()) {
            modes.push_back(point.mode);
        }
    }
    const std::vector<ModeProfile> rates = ratesOf(modes);

    const bool anyImpaired =
        std::any_of(points.begin(), points.end(), [](const auto& point) { return point.impaired; });
    // The reference of each rate, drawn finely enough to look smooth, in grey with the dashes
    // of the rate's curves; over a fading channel also its Rayleigh curve, lighter.
    cairo_save(cr);
    cairo_set_line_width(cr, 1.5);
    for (const ModeProfile& rate : rates) {
        for (bool rayleigh : {false, true}) {
            if (rayleigh && !rayleighCurves) {
                continue;
            }
            double grey = rayleigh ? 0.6 : 0.3;
            cairo_set_source_rgb(cr, grey, grey, grey);
            drawReference(cr, axes, rate, rayleigh, {snrLow, snrHigh}, floor);
        }
    }
    // Undoes the grey, the line width and the dashes of the references.
    cairo_restore(cr);
    drawCurves(cr, axes, points, modes, floor);
    // The frame's titles and labels lie outside the plot area, so the clip has to end before they
    // are drawn.
    axes.unclip();
    axes.drawFrame("SNR (dB in 2500 Hz);  " + ebn0Label(rates), "error rate",
                   anyImpaired ? "Character error rate against SNR, in noise alone and impaired"
                               : "Character error rate against SNR");
    drawLegend(canvas, axes, modes, rates, anyImpaired, rayleighCurves, channelName);
}

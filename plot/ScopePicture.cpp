/*
 * Draws one reception as a single picture: a waterfall of the whole audio band on the left, a
 * close-up of the receiver's bins in the middle and two constellation plots on the right. The
 * constructor runs all the drawing. Both waterfalls take the same path: shadingOf() picks the
 * level range, drawHeat() colours the cells through heatColour(), and drawColourBar() shows those
 * colours beside them. The two constellation plots share one Constellation and differ in which of
 * its lists drawPoints() takes. Later drawing covers earlier, so within a plot the backgrounds
 * come first and the frame after the data.
 */
#include "plot/ScopePicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Shared by the waterfalls and the constellation column, so that their upper and lower edges line
// up.
constexpr double top = 70.0;           // pixels, top of the panels
constexpr double panelHeight = 560.0;  // pixels
constexpr double plotExtent = 1.6;     // constellation axes run from -1.6 to 1.6

// The format must hold exactly one conversion, for a double; text beyond 63 bytes is cut off.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

ScopePicture::ScopePicture(const Reception& reception, const AudioWaterfall& audio,
                           const SymbolRecorder& receiver)
    : reception(reception), canvas(width, height) {
    // Each frame counts for hop samples, so the product is the recording's length in samples.
    const double seconds =
        static_cast<double>(audio.frames() * AudioWaterfall::hop) / reception.sampleRate;
    char heading[256];
    std::snprintf(heading, sizeof heading, "%s: %s at %g Hz, %.1f s, %zu symbols",
                  reception.name.c_str(), reception.mode.name().c_str(), reception.centreFrequency,
                  seconds, receiver.symbols());
    canvas.text(width / 2.0, 26.0, heading, PlotCanvas::Align::Centre, 16.0);
    drawAudioWaterfall(audio);
    drawCloseUp(receiver);
    drawConstellations(receiver);
}

// Finds the levels to show as black and as the brightest colour among count cells, read through
// level(k). They are copied first because nth_element() reorders them.
template <class Level>
ScopePicture::Shading ScopePicture::shadingOf(std::size_t count, Level level) {
    std::vector<float> levels(count);
    for (std::size_t k = 0; k < count; ++k) {
        levels[k] = level(k);
    }
    // Without levels there is no middle element to read. The substitute still has high above low,
    // as drawHeat() and the colour bar's axis divide by the difference.
    if (levels.empty()) {
        return {0.0, 1.0};
    }
    auto middle = levels.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(levels.begin(), middle, levels.end());
    double median = *middle;
    double high = *std::max_element(levels.begin(), levels.end());
    // The noise floor a little above black, unless that hides more than the range allows.
    double low = std::max(median - 3.0, high - range);
    // If range were 60, a median of -90 and a peak of -20 would give low = max(-93, -80) = -80,
    // and a peak of -50 would give max(-93, -110) = -93. The span returned is at least 1, so it
    // can serve as a divisor.
    return {low, std::max(high, low + 1.0)};
}

void ScopePicture::heatColour(double fraction, double& r, double& g, double& b) {
    // Black through purple, red and orange to pale yellow: brightness rises all the way.
    static constexpr std::array<std::array<double, 3>, 5> stops = {{
        {0.00, 0.00, 0.02},
        {0.26, 0.04, 0.42},
        {0.72, 0.18, 0.33},
        {0.98, 0.55, 0.04},
        {0.99, 0.99, 0.72},
    }};
    // Whole steps of 1/32 show levels as well as a smooth ramp does, and compress far better.
    double stepped = std::floor(std::clamp(fraction, 0.0, 1.0) * 16.0) / 16.0;
    // Five stops bound four intervals. A fraction of 0.4 is stepped down to 6/16 = 0.375, so
    // position is 1.5 and the colour lies halfway between the second and third stops.
    double position = stepped * (stops.size() - 1);
    // At fraction 1 position is 4, where no interval starts; capping lower at 3 makes t = 1, which
    // gives the last stop without reading past the array.
    auto lower = std::min(static_cast<std::size_t>(position), stops.size() - 2);
    double t = position - static_cast<double>(lower);
    r = stops[lower][0] + t * (stops[lower + 1][0] - stops[lower][0]);
    g = stops[lower][1] + t * (stops[lower + 1][1] - stops[lower][1]);
    b = stops[lower][2] + t * (stops[lower + 1][2] - stops[lower][2]);
}

// Paints the cells as a small image of one pixel per cell, which Cairo then stretches over the
// axes. The caller's level(row, column) is asked for every cell, and shading.high must be above
// shading.low.
template <class Level>
void ScopePicture::drawHeat(const PlotAxes& axes, int columns, std::size_t rows, double firstX,
                            double lastX, double lastY, Shading shading, Level level) {
    if (rows == 0) {
        return;
    }
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, static_cast<int>(rows));
    // Cairo requires a flush before its pixels are written directly and cairo_surface_mark_dirty()
    // afterwards, or it may draw from outdated contents.
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (std::size_t row = 0; row < rows; ++row) {
        // The stride is in bytes, so the row is located on the byte pointer before the cast to
        // 32-bit pixels.
        auto* line =
            reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(row) * stride);
        for (int column = 0; column < columns; ++column) {
            double r = 0.0;
            double g = 0.0;
            double b = 0.0;
            heatColour((level(row, column) - shading.low) / (shading.high - shading.low), r, g, b);
            line[column] = (static_cast<uint32_t>(std::lround(r * 255.0)) << 16) |
                           (static_cast<uint32_t>(std::lround(g * 255.0)) << 8) |
                           static_cast<uint32_t>(std::lround(b * 255.0));
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_t* cr = canvas.context();
    // clip() saves the context, so the unclip() below also takes back the translation, the scale
    // and the image source.
    axes.clip();
    // The image's columns span firstX..lastX and its rows the time from 0 down to lastY.
    cairo_translate(cr, axes.x(firstX), axes.y(0.0));
    // Makes one image pixel as large as one cell: 100 rows over a panel of 560 pixels come out 5.6
    // pixels high. It has to follow the translation, whose offsets are in canvas pixels.
    cairo_scale(cr, (axes.x(lastX) - axes.x(firstX)) / columns,
                (axes.y(lastY) - axes.y(0.0)) / static_cast<double>(rows));
    cairo_set_source_surface(cr, image, 0.0, 0.0);
    // Keeps the cells' edges sharp, where smoothing would blend neighbouring colours. The filter
    // belongs to the source pattern, so it can only be set once the image is the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    axes.unclip();
    cairo_surface_destroy(image);
}

void ScopePicture::drawColourBar(const PlotAxes::Box& beside, Shading shading,
                                 const std::string& label) {
    PlotAxes::Box box{beside.left + beside.width + 12.0, beside.top, 12.0, beside.height};
    // Serves only for y(), which places the two end values; the horizontal scale is a filler with
    // unequal ends.
    PlotAxes bar(canvas, box, {0.0, 1.0}, {shading.low, shading.high});
    cairo_t* cr = canvas.context();
    for (int step = 0; step < static_cast<int>(box.height); ++step) {
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        // Rows count down from the top, so step 0 gets fraction 1, the brightest colour, and the
        // last of 560 gets 1 - 559 / 560, just above 0.
        heatColour(1.0 - step / box.height, r, g, b);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_rectangle(cr, box.left, box.top + step, box.width, 1.0);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, box.left, box.top, box.width, box.height);
    cairo_stroke(cr);
    for (double value : {shading.low, shading.high}) {
        canvas.text(box.left + box.width + 3.0, bar.y(value) + 4.0, formatted("%.0f", value),
                    PlotCanvas::Align::Left, PlotAxes::fontSize);
    }
    canvas.text(box.left + box.width + 16.0, box.top + box.height / 2.0, label,
                PlotCanvas::Align::Centre, PlotAxes::fontSize, true);
}

void ScopePicture::drawAudioWaterfall(const AudioWaterfall& audio) {
    const double nyquist = reception.sampleRate / 2.0;
    // Without rows the time axis still spans one row, since equal ends would make PlotAxes divide
    // by zero.
    const double seconds =
        std::max(audio.secondsPerRow() * static_cast<double>(audio.rows()), audio.secondsPerRow());
    PlotAxes axes(canvas, {70.0, top, 380.0, panelHeight}, {0.0, nyquist}, {seconds, 0.0});
    // Numbers the cells row after row: the quotient of k is the row and the remainder the column.
    Shading shading = shadingOf(audio.rows() * AudioWaterfall::columns, [&](std::size_t k) {
        return audio.level(k / AudioWaterfall::columns, k % AudioWaterfall::columns);
    });
    // Bin k is centred on k * binWidth, so the image starts half a bin below 0 Hz.
    const double halfBin = audio.binWidth() / 2.0;
    // The half bins that reach below 0 Hz and above half the sample rate lie outside the axes, and
    // the clip in drawHeat() cuts them off.
    drawHeat(axes, static_cast<int>(AudioWaterfall::columns), audio.rows(), -halfBin,
             nyquist + halfBin, seconds, shading, [&](std::size_t row, int column) {
                 return audio.level(row, static_cast<std::size_t>(column));
             });
    // The centre frequency: a dashed line through the panel and a marker above it.
    cairo_t* cr = canvas.context();
    const double centre = axes.x(reception.centreFrequency);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.2, 0.9, 1.0);
    cairo_set_line_width(cr, 1.0);
    // Two pixels on and six off leave three quarters of the signal under the line visible.
    const std::array<double, 2> dashes = {2.0, 6.0};
    cairo_set_dash(cr, dashes.data(), dashes.size(), 0.0);
    cairo_move_to(cr, centre, top);
    cairo_line_to(cr, centre, top + panelHeight);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.0, 0.45, 0.75);
    cairo_move_to(cr, centre, top - 1.0);
    cairo_line_to(cr, centre - 5.0, top - 8.0);
    cairo_line_to(cr, centre + 5.0, top - 8.0);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    canvas.text(centre + 8.0, top - 9.0, formatted("%.0f Hz", reception.centreFrequency),
                PlotCanvas::Align::Left, PlotAxes::fontSize);
    // The title is left empty and drawn higher up instead: drawFrame() would set it 8 pixels above
    // the frame, where the marker and its frequency already stand.
    axes.drawFrame("frequency (Hz)", "time (s)", "");
    std::string title = "Whole band, 512-sample Hann frames";
    if (audio.framesPerRow() > 1) {
        title += ", " + std::to_string(audio.framesPerRow()) + " per row";
    }
    canvas.text(axes.box().left, top - 28.0, title, PlotCanvas::Align::Left,
                PlotAxes::fontSize + 2.0);
    drawColourBar(axes.box(), shading, "dB full scale");
}

void ScopePicture::drawCloseUp(const SymbolRecorder& receiver) {
    const ModeProfile& mode = reception.mode;
    const double binWidth = SymbolRecorder::binWidth * mode.rateMultiple();
    // Column offsets are taken as bin centres, so half a bin more on each side reaches the outer
    // edges of the first and last columns.
    const double firstX = SymbolRecorder::columnOffset(0, mode) - binWidth / 2.0;
    const double lastX =
        SymbolRecorder::columnOffset(SymbolRecorder::bins - 1, mode) + binWidth / 2.0;
    const double symbolSeconds = 1.0 / mode.baud();
    // Counts symbolsPerRow() symbols for every row, matching the equal heights drawHeat() gives
    // them. The minimum of one symbol keeps the axis ends apart when there are no rows.
    const double seconds =
        std::max(static_cast<double>(receiver.rows() * receiver.symbolsPerRow()), 1.0) *
        symbolSeconds;
    PlotAxes axes(canvas, {580.0, top, 230.0, panelHeight}, {firstX, lastX}, {seconds, 0.0});
    Shading shading = shadingOf(receiver.rows() * SymbolRecorder::bins, [&](std::size_t k) {
        return receiver.level(k / SymbolRecorder::bins, static_cast<int>(k % SymbolRecorder::bins));
    });
    // Levels relative to the strongest bin, as the tap's scale is the receiver's own.
    const double peak = shading.high;
    drawHeat(axes, SymbolRecorder::bins, receiver.rows(), firstX, lastX, seconds, shading,
             [&](std::size_t row, int column) { return receiver.level(row, column); });
    const std::string rows =
        receiver.symbolsPerRow() == 1
            ? "one row per symbol"
            : "one row per " + std::to_string(receiver.symbolsPerRow()) + " symbols";
    axes.drawFrame(formatted("offset from %.0f Hz (Hz)", reception.centreFrequency),
                   "time (s), " + rows,
                   formatted("Receiver close-up, ±%.0f Hz", mode.decimatedRate() / 2.0));
    // Only the labels are shifted by the peak. The span stays the same, so the bar's colours still
    // match the cells: shading of -70 .. -20 is labelled -50 .. 0.
    drawColourBar(axes.box(), {shading.low - peak, 0.0}, "dB below peak");
}

void ScopePicture::drawRegions(const PlotAxes& axes, const Constellation& constellation) {
    static constexpr std::array<std::array<double, 3>, 4> tints = {{
        {0.86, 0.93, 1.00},
        {1.00, 0.91, 0.84},
        {0.88, 0.97, 0.87},
        {0.96, 0.89, 0.98},
    }};
    // Labels and tints are indexed by region, so their order has to follow regionCentre(): 0 and
    // 180 degrees for two regions; 0, 90, 180 and 270 for four, the last written as -90.
    static constexpr std::array<const char*, 2> bpskLabels = {"kept: 1", "reversed: 0"};
    static constexpr std::array<const char*, 4> qpskLabels = {"0°", "+90°", "180°", "-90°"};
    const int regions = constellation.regionCount();
    // Half the angle of a region: 90 degrees with two regions, 45 with four.
    const double half = std::numbers::pi / regions;
    // The plot's corners lie 1.6 * sqrt(2) = 2.26 from the centre, so wedges of radius 2.4 fill
    // them and the clip trims the rest.
    const double radius = plotExtent * 1.5;
    cairo_t* cr = canvas.context();
    axes.clip();
    for (int region = 0; region < regions; ++region) {
        double centre = constellation.regionCentre(region);
        // From this point Cairo draws a line to the start of the arc, which makes the closed path
        // a wedge instead of a segment.
        cairo_move_to(cr, axes.x(0.0), axes.y(0.0));
        // Cairo's angles turn clockwise on the page, the plot's anticlockwise.
        cairo_arc_negative(cr, axes.x(0.0), axes.y(0.0), axes.x(radius) - axes.x(0.0),
                           -(centre - half), -(centre + half));
        cairo_close_path(cr);
        const auto& tint = tints[static_cast<std::size_t>(region)];
        cairo_set_source_rgb(cr, tint[0], tint[1], tint[2]);
        cairo_fill(cr);
    }
    axes.unclip();
    for (int region = 0; region < regions; ++region) {
        double centre = constellation.regionCentre(region);
        const char* label = regions == 2 ? bpskLabels[static_cast<std::size_t>(region)]
                                         : qpskLabels[static_cast<std::size_t>(region)];
        // Beside the cluster, a little anticlockwise of the region's middle.
        double angle = centre + half / 2.0;
        // With four regions, region 0 is labelled at 22.5 degrees. Radius 1.3 is outside the unit
        // circle but within the axes' 1.6, and the 4 pixels added to y lower the baseline to
        // centre the text on the spot.
        double x = axes.x(1.3 * std::cos(angle));
        double y = axes.y(1.3 * std::sin(angle)) + 4.0;
        canvas.text(x, y, label, PlotCanvas::Align::Centre, PlotAxes::fontSize);
    }
}

void ScopePicture::drawPoints(const PlotAxes& axes, const Constellation& constellation,
                              bool steps) {
    static constexpr std::array<std::array<double, 3>, 4> inks = {{
        {0.05, 0.30, 0.75},
        {0.80, 0.35, 0.00},
        {0.10, 0.55, 0.10},
        {0.55, 0.15, 0.65},
    }};
    cairo_t* cr = canvas.context();
    const std::vector<std::complex<double>>& points =
        steps ? constellation.steps : constellation.points;
    axes.clip();
    cairo_save(cr);
    cairo_set_line_width(cr, 1.0);
    const std::array<double, 2> dashes = {3.0, 3.0};
    cairo_set_dash(cr, dashes.data(), dashes.size(), 0.0);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    // The unit circle marks the RMS magnitude, as both lists are scaled by it.
    cairo_arc(cr, axes.x(0.0), axes.y(0.0), axes.x(1.0) - axes.x(0.0), 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);
    cairo_restore(cr);
    for (std::complex<double> point : points) {
        // Only steps are coloured by region. The angle of a plain vector is the carrier phase,
        // which decides nothing by itself, so those points share the first ink.
        const auto& ink =
            steps ? inks[static_cast<std::size_t>(constellation.regionOf(point))] : inks[0];
        // Partly transparent, so that overlapping dots grow darker and dense clusters stand out.
        cairo_set_source_rgba(cr, ink[0], ink[1], ink[2], 0.45);
        cairo_arc(cr, axes.x(point.real()), axes.y(point.imag()), 2.2, 0.0, 2.0 * std::numbers::pi);
        cairo_fill(cr);
    }
    axes.unclip();
}

void ScopePicture::drawConstellations(const SymbolRecorder& receiver) {
    // Takes the recorder's own previous vectors, because in a thinned recording neighbours in the
    // list need not have been received one after the other.
    Constellation constellation(receiver.vectors, receiver.previous, reception.mode.modulation);
    const double size = 235.0;  // pixels, each square plot
    const double left = 975.0;
    // One scale for both axes of a square plot keeps circles round: drawRegions() and drawPoints()
    // take their radii from x() alone. At 235 pixels for 3.2 units the unit circle has a radius of
    // about 73 pixels.
    PlotAxes::Scale scale{-plotExtent, plotExtent};
    PlotAxes vectors(canvas, {left, top, size, size}, scale, scale);
    vectors.drawGrid();
    drawPoints(vectors, constellation, false);
    std::string title = "Symbol vectors (RMS = 1)";
    if (receiver.symbolsPerVector() > 1) {
        title += ", 1 in " + std::to_string(receiver.symbolsPerVector());
    }
    vectors.drawFrame("in-phase", "quadrature", title);

    // Set from the bottom, at 70 + 560 - 235 = 395, so that it ends level with the waterfalls at
    // 630.
    PlotAxes steps(canvas, {left, top + panelHeight - size, size, size}, scale, scale);
    // The tints are opaque and would hide the grid and the points if drawn after them.
    drawRegions(steps, constellation);
    steps.drawGrid();
    drawPoints(steps, constellation, true);
    steps.drawFrame("in-phase", "quadrature", "Phase change per symbol");
    canvas.text(left + size / 2.0, top + panelHeight + 62.0,
                reception.mode.modulation == ModulationMode::Bpsk
                    ? "shaded: the decoder's two decisions"
                    : "shaded: the four quarter-turn steps",
                PlotCanvas::Align::Centre, PlotAxes::fontSize);
}

/*
 * Draws a progress line in place on a terminal. show redraws only when the whole permille has
 * changed, render builds the text, and clear wipes the line and forgets the last permille, so that
 * the next show draws again.
 */
#include "io/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "band/FragmentPrinter.h"
#include "common/ModeProfile.h"

namespace {

constexpr int width = 40;  // characters of the bar itself

}  // namespace

ProgressBar::ProgressBar(std::FILE* terminal) : terminal(terminal) {}

std::string ProgressBar::render(double fraction, double seconds) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounded, while the percentage below is cut: 0.996 gives 39.84, so all 40 characters are
    // filled beside 99%.
    const auto filled = static_cast<int>(std::lround(fraction * width));
    std::string line(1, '[');
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '.');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%% ", static_cast<int>(fraction * 100.0));
    line.append(percent);
    line.append(FragmentPrinter::clock(static_cast<int64_t>(seconds * ModeProfile::sampleRate)));
    return line;
}

void ProgressBar::show(double fraction, double seconds) {
    const auto permille = static_cast<int>(fraction * 1000.0);
    if (permille == lastPermille) {
        return;
    }
    lastPermille = permille;
    // A failed write to the terminal only loses the bar.
    std::fprintf(terminal, "\r%s", render(fraction, seconds).c_str());
    std::fflush(terminal);
    shown = true;
}

void ProgressBar::clear() {
    if (shown) {
        // Back to the start of the line, then the escape sequence that erases to its end.
        std::fputs("\r\033[K", terminal);
        std::fflush(terminal);
        shown = false;
        lastPermille = -1;
    }
}

/*
 * Rounds before limiting, so by default rounding 32767.4 gives 32767 uncounted and 32767.6 is
 * counted; NaN fails both comparisons and becomes 0, also counted.
 */
#include "io/SampleClipper.h"

#include <cmath>

int16_t SampleClipper::toInt16(double value) {
    double rounded = std::nearbyint(value);
    if (rounded > 32767.0) {
        ++clipped;
        return 32767;
    }
    if (rounded < -32768.0) {
        ++clipped;
        return -32768;
    }
    if (std::isnan(rounded)) {
        ++clipped;
        return 0;
    }
    return static_cast<int16_t>(rounded);
}

/*
 * Makes random clicks one sample per next() call. A countdown with exponentially distributed gaps
 * starts each burst, and age alone tells ringing from silence.
 */
#include "channel/ClickSource.h"

#include <cmath>

ClickSource::ClickSource(double rate, double peak, double sampleRate, uint64_t seed)
    : meanGap(sampleRate / rate),
      peak(peak),
      decaySamples(decayTime * sampleRate),
      clickLength(static_cast<uint64_t>(std::ceil(lengthInDecays * decaySamples))),
      generator(seed),
      age(clickLength) {
    scheduleNext();
}

double ClickSource::next() {
    untilNext -= 1.0;
    if (untilNext < 0.0) {
        ++clicks;
        age = 0;
        sign = (generator() & 1) != 0 ? 1.0 : -1.0;
        scheduleNext();
    }
    if (age >= clickLength) {
        return 0.0;
    }
    double value =
        age == 0 ? sign * peak
                 : uniformSymmetric() * peak * std::exp(-static_cast<double>(age) / decaySamples);
    ++age;
    return value;
}

// Adding to the negative remainder keeps the fraction: a click due at -0.5 with a gap of 10 leaves
// 9.5.
void ClickSource::scheduleNext() {
    untilNext += -std::log(uniformOpenAtZero()) * meanGap;
}

double ClickSource::uniformOpenAtZero() {
    constexpr double step = 1.0 / 9007199254740992.0;  // 2^-53
    // The added 1 excludes zero, whose logarithm would be infinite.
    return static_cast<double>((generator() >> 11) + 1) * step;
}

double ClickSource::uniformSymmetric() {
    return 2.0 * uniformOpenAtZero() - 1.0;
}

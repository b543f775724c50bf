#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/ModeProfile.h"

// Checks of the numeric options of the companion programs that name a bad value as the user
// typed it and the limits as numbers are written ("6000 is outside -5000 to 5000", "abc is not
// a number"). The floating-point check refuses NaN and the infinities; the whole check takes a
// whole number in any decimal form ("1e5", "8000.0").
class NumberCheck {
  public:
    // A finite decimal number from low to high.
    static CLI::Validator decimal(double low, double high);
    // A whole decimal number from low to high.
    static CLI::Validator whole(long long low, long long high);
    // The centre frequency of a transmitter, a receiver or a picture, Hz, fractional ones too.
    static CLI::Validator centreFrequency() {
        return decimal(ModeProfile::lowestCentre, ModeProfile::highestCentre);
    }
    // The sample rate of audio read or written, Hz.
    static CLI::Validator audioRate() {
        return whole(ModeProfile::lowestAudioRate, ModeProfile::highestAudioRate);
    }

    // The whole text read as one finite decimal number; nothing for anything else ("3500x").
    static std::optional<double> number(std::string_view text);

    // The shortest decimal text that reads back as `value`, never in exponent form.
    static std::string written(double value);
};

#pragma once

#include <CLI/CLI.hpp>

#include <string>

// Checks of the numeric options of the companion programs that name a bad value as the user
// typed it and the limits as numbers are written ("6000 is outside -5000 to 5000", "abc is not
// a number"). The floating-point check refuses NaN and the infinities.
class NumberCheck {
  public:
    static constexpr int lowestCentre = 17;     // Hz, the lowest centre the receiver works at
    static constexpr int highestCentre = 5496;  // Hz, the highest

    // A finite decimal number from low to high.
    static CLI::Validator decimal(double low, double high);
    // A whole decimal number from low to high.
    static CLI::Validator whole(long long low, long long high);
    // The centre frequency of a receiver or a picture, Hz.
    static CLI::Validator centreFrequency() { return whole(lowestCentre, highestCentre); }

    // The shortest decimal text that reads back as `value`, never in exponent form.
    static std::string written(double value);
};

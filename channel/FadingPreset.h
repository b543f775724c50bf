#pragma once

#include <optional>
#include <string>
#include <string_view>

// A Watterson fading channel: one or two paths of equal mean power, the second delayed, each
// with a Gaussian Doppler spectrum of the same spread.
struct FadingPreset {
    std::string_view name;
    int paths;      // 1 or 2
    double delay;   // ms between the two paths; 0 for one path
    double spread;  // Hz, twice the standard deviation of each path's Doppler spectrum

    // The preset called `name`, or none.
    static std::optional<FadingPreset> find(std::string_view name);
    // The names, comma separated, for help and messages.
    static std::string names();
};

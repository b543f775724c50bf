#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "channel/FadingPreset.h"

// The command line of the fading channel, shared by the programs that offer it: --fading
// PRESET, with --delay MS and --spread HZ overriding the preset's values.
class FadingOption {
  public:
    // Adds the three options, writing into this object.
    void addTo(CLI::App& app);
    // The preset chosen with its overrides, or none; throws CLI::ValidationError for a delay
    // given to the one-path preset.
    std::optional<FadingPreset> chosen() const;

  private:
    std::string name;  // preset, or empty
    std::optional<double> delay;
    std::optional<double> spread;
};

/*
 * Registers the --fading, --delay and --spread options and turns what was parsed into a
 * FadingPreset. addTo() hands CLI11 references to the members, so the object must outlive parsing,
 * and chosen() is meaningful only afterwards. The preset check at parse time is what lets chosen()
 * look the name up again without testing the result.
 */
#include "channel/FadingOption.h"

#include "io/NumberCheck.h"

namespace {

CLI::Validator presetCheck() {
    return CLI::Validator(
        [](std::string& name) -> std::string {
            return FadingPreset::find(name) ? "" : name + " is not one of " + FadingPreset::names();
        },
        "", "PRESET");
}

}  // namespace

void FadingOption::addTo(CLI::App& app) {
    CLI::Option* fading =
        app.add_option("--fading", name,
                       "Watterson fading: " + FadingPreset::names() +
                           " (two paths 0.5 ms and 0.1 Hz, 1 ms and 0.5 Hz, 2 ms and 1 Hz, 0.5 ms "
                           "and 10 Hz; one path 0.1 Hz)")
            ->check(presetCheck());
    app.add_option("--delay", delay, "delay between the two fading paths in ms")
        ->check(NumberCheck::decimal(0.0, 10.0))
        ->needs(fading);
    app.add_option("--spread", spread,
                   "Doppler spread of each fading path in Hz (twice the standard deviation of "
                   "its Gaussian spectrum)")
        ->check(NumberCheck::decimal(0.01, 50.0))
        ->needs(fading);
}

std::optional<FadingPreset> FadingOption::chosen() const {
    if (name.empty()) {
        return std::nullopt;
    }
    // The dereference relies on presetCheck() having accepted the name.
    FadingPreset preset = *FadingPreset::find(name);
    if (delay) {
        if (preset.paths == 1) {
            throw CLI::ValidationError("--delay", "the flat preset has one path and no delay");
        }
        preset.delay = *delay;
    }
    // Unlike the delay, a spread applies to the one-path preset too.
    preset.spread = spread.value_or(preset.spread);
    return preset;
}

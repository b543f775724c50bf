#include "channel/FadingPreset.h"

#include <array>

namespace {

// The usual path-simulator conditions for HF: delay and spread grow from good to poor;
// flutter is a short delay with a fast spread, as on paths through the auroral zone.
constexpr std::array<FadingPreset, 5> presets = {{
    {"good", 2, 0.5, 0.1},
    {"moderate", 2, 1.0, 0.5},
    {"poor", 2, 2.0, 1.0},
    {"flutter", 2, 0.5, 10.0},
    {"flat", 1, 0.0, 0.1},
}};

}  // namespace

std::optional<FadingPreset> FadingPreset::find(std::string_view name) {
    for (const FadingPreset& preset : presets) {
        if (preset.name == name) {
            return preset;
        }
    }
    return std::nullopt;
}

std::string FadingPreset::names() {
    std::string list;
    for (const FadingPreset& preset : presets) {
        list.append(list.empty() ? "" : ", ").append(preset.name);
    }
    return list;
}

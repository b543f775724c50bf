/*
 * Checks the settings in a fixed order, so the exception describes the first bad one. The limits
 * on centre and rate come from ModeProfile, whose messages gain the setting's name on the way out,
 * while level and the symbol counts are compared here.
 */
#include "band/EncodeSettings.h"

#include <stdexcept>

#include "io/NumberCheck.h"

namespace {

// Runs `check`, putting the setting's name before its message.
template <class Check>
void named(const char* setting, Check check) {
    try {
        check();
    } catch (const std::invalid_argument& error) {
        // Only this type is caught and rethrown; other exceptions pass through without the name.
        throw std::invalid_argument(std::string(setting) + ": " + error.what());
    }
}

void checkCount(const char* setting, int symbols) {
    if (symbols < 0 || symbols > EncodeSettings::mostSymbols) {
        throw std::invalid_argument(std::string(setting) + ": " + std::to_string(symbols) +
                                    " symbols is outside 0 to " +
                                    std::to_string(EncodeSettings::mostSymbols));
    }
}

}  // namespace

void EncodeSettings::check() const {
    named("centre", [&] { ModeProfile::checkCentre(centre); });
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(level >= 0.0 && level <= lowestLevel)) {
        throw std::invalid_argument("level: " + NumberCheck::written(level) +
                                    " dB is outside 0 to " + NumberCheck::written(lowestLevel) +
                                    " dB");
    }
    checkCount("preamble", preamble);
    checkCount("postamble", postamble);
    checkCount("tail", tail);
    named("rate", [&] { ModeProfile::checkAudioRate(rate); });
}

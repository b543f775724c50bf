/*
 * Takes libsndfile's message and strips the prefix and one closing full stop only where the prefix
 * is found; other messages pass unchanged.
 */
#include "io/SoundFileReason.h"

#include <string_view>

std::string SoundFileReason::of(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    constexpr std::string_view systemPrefix = "System error : ";
    if (reason.starts_with(systemPrefix)) {
        reason.erase(0, systemPrefix.size());
        if (reason.ends_with('.')) {
            reason.pop_back();
        }
    }
    return reason;
}

#pragma once

#include <cstdint>
#include <string>

// What a conversion wrote, for the summary line on standard error.
struct SampleReport {
    uint64_t samples = 0;  // samples written, >= 0
    uint64_t clipped = 0;  // of those, how many were limited to the 16-bit range

    std::string summary() const {
        return std::to_string(samples) + " samples written, " + std::to_string(clipped) +
               " clipped";
    }
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/ModulationMode.h"

// Helpers shared by the fuzz targets.
namespace fuzzsupport {

// Stops the run as a finding when a property of the code under test does not hold.
void require(bool holds);

// A stream that swallows the program's messages.
std::FILE* discardedMessages();

// A file of this process in the temporary folder, rewritten on every call with `content`;
// returns its path, valid for the life of the process.
const char* writeScratchFile(std::string_view content);

struct ModeAndCentre {
    ModulationMode mode;
    int16_t centreFrequency;
};

// The mode is the byte modulo 3; the rest of it picks a centre frequency, mostly 0..5530 Hz in
// 70 Hz steps (past half the sample rate), a few outside: negative, huge, multiples of the rate.
ModeAndCentre pickModeAndCentre(uint8_t byte);

// The input bytes as text.
inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzsupport

#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ModulationMode.h"

// Writes the waveform of a phrase: four symbols of steady carrier, four idle symbols, the
// phrase, four idle symbols and one symbol fading the carrier out. Messages go to `messages`.
// A regular file is replaced only once the whole waveform is written (see SafeOutputFile); the
// alphabet file itself is never written over. Returns the exit status: 1 if the file could not
// be opened or written, or the alphabet file could not be read (no waveform is written then:
// it would carry nothing); 0 otherwise.
int runTransmission(const char* fileName, const char* phrase, int16_t centreFrequency,
                    ModulationMode mode, std::FILE* messages = stdout);

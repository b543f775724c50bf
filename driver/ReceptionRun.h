#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ModulationMode.h"

// Decodes a waveform file through Demodulator -> SpectrumTap -> decoder -> TextSink, printing
// the text while it reads, then a closing line. At the end of the file the decoder decides the
// bits it still holds, so that the end of the text is not lost. Returns the exit status: 1 if
// the file could not be opened or read, or the alphabet file could not be read; 0 otherwise.
int runReception(const char* fileName, int16_t centreFrequency, ModulationMode mode,
                 std::FILE* output = stdout);

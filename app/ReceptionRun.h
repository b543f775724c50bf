#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ModulationMode.h"

// Decodes a waveform file through Demodulator -> SpectrumTap -> decoder -> TextSink, printing
// the text while it reads, then a closing line. At the end of the file the decoder decides the
// bits it still holds, so that the end of the text is not lost. If the output cannot be
// written, reading stops soon after and "Failed to write: standard output" goes to standard
// error. Returns the exit status: 1 if the file could not be opened or read, the alphabet file
// could not be read or the output could not be written; 0 otherwise.
int runReception(const char* fileName, int16_t centreFrequency, ModulationMode mode,
                 std::FILE* output = stdout);

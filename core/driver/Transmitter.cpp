/*
 * Picks the encoder for the mode and tunes the modulator, the two parts that sendFrame() drives
 * symbol by symbol.
 */
#include "driver/Transmitter.h"

#include "tx/BpskEncoder.h"
#include "tx/QpskEncoder.h"

std::unique_ptr<SymbolEncoder> Transmitter::makeEncoder(ModulationMode mode) {
    switch (mode) {
        case ModulationMode::Qpsk:
            return std::make_unique<QpskEncoder>();
        case ModulationMode::QpskReverse:
            return std::make_unique<QpskEncoder>(true);
        case ModulationMode::Bpsk:
            break;
    }
    return std::make_unique<BpskEncoder>();
}

// The modulator takes the sine table at construction, so sineTable must stay declared before it.
Transmitter::Transmitter(ModeProfile profile, int16_t centreFrequency)
    : modulator(sineTable, profile, sampleRate, centreFrequency),
      symbolEncoder(makeEncoder(profile.modulation)) {}

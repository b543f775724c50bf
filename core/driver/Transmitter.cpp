#include "driver/Transmitter.h"

#include "tx/QpskEncoder.h"
#include "tx/QpskReverseEncoder.h"

std::unique_ptr<BpskEncoder> Transmitter::makeEncoder(ModulationMode mode) {
    switch (mode) {
        case ModulationMode::Qpsk:
            return std::make_unique<QpskEncoder>();
        case ModulationMode::QpskReverse:
            return std::make_unique<QpskReverseEncoder>();
        case ModulationMode::Bpsk:
            break;
    }
    return std::make_unique<BpskEncoder>();
}

Transmitter::Transmitter(ModeProfile profile, int16_t centreFrequency)
    : symbolEncoder(makeEncoder(profile.modulation)) {
    modulator.sineTable = sineTable.data();
    modulator.profile = profile;
    modulator.setFrequency(centreFrequency);
    modulator.setSampleRate(sampleRate);
}

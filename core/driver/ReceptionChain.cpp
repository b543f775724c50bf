#include "driver/ReceptionChain.h"

#include "decode/QpskDecoder.h"

namespace {

std::unique_ptr<BpskDecoder> makeDecoder(ModulationMode mode) {
    if (mode == ModulationMode::Bpsk) {
        return std::make_unique<BpskDecoder>();
    }
    auto decoder = std::make_unique<QpskDecoder>();
    decoder->reverse = mode == ModulationMode::QpskReverse ? 1 : 0;
    return decoder;
}

}  // namespace

ReceptionChain::ReceptionChain(ModeProfile profile, int16_t centreFrequency, CharSink& sink)
    : symbolDecoder(makeDecoder(profile.modulation)) {
    demodulator.sineTable = sineTable.data();
    tap.decoder = symbolDecoder.get();
    tap.demodulator = &demodulator;
    demodulator.sink = &tap;
    demodulator.profile = profile;
    demodulator.setSampleRate(sampleRate);
    demodulator.setFrequency(centreFrequency);
    symbolDecoder->tag = 0;
    symbolDecoder->sink = &sink;
}

/*
 * Wires the receive chain from its end backwards: the mode's decoder feeds the sink, the tap feeds
 * the decoder, and the demodulator feeds the tap.
 */
#include "driver/ReceptionChain.h"

#include "decode/BpskDecoder.h"
#include "decode/QpskDecoder.h"

namespace {

std::unique_ptr<SymbolDecoder> makeDecoder(ModulationMode mode, CharSink& sink) {
    if (mode == ModulationMode::Bpsk) {
        return std::make_unique<BpskDecoder>(&sink);
    }
    return std::make_unique<QpskDecoder>(&sink, mode == ModulationMode::QpskReverse);
}

}  // namespace

// The tap refers to a demodulator that is constructed after it, so the tap's constructor must not
// use it yet.
ReceptionChain::ReceptionChain(ModeProfile profile, int16_t centreFrequency, CharSink& sink,
                               DemodulatorObserver* observer)
    : symbolDecoder(makeDecoder(profile.modulation, sink)),
      tap(front, *symbolDecoder),
      front(sineTable, profile, sampleRate, centreFrequency, &tap, observer) {}

#pragma once

#include <cstdint>
#include <memory>

#include "common/ModeProfile.h"
#include "common/ModulationMode.h"
#include "common/SineTable.h"
#include "decode/CharSink.h"
#include "decode/SymbolDecoder.h"
#include "rx/Demodulator.h"
#include "rx/DemodulatorObserver.h"
#include "rx/SpectrumBuffer.h"
#include "rx/SpectrumTap.h"

// The receive chain of one run, wired: Demodulator -> SpectrumTap -> decoder -> CharSink.
class ReceptionChain {
  public:
    static constexpr int32_t sampleRate = ModeProfile::sampleRate;  // Hz

    // Creates the decoder for the mode (with an empty code table) and tunes the demodulator.
    // An observer, if any, sees every decimated value; neither it nor the sink is owned.
    ReceptionChain(ModeProfile profile, int16_t centreFrequency, CharSink& sink,
                   DemodulatorObserver* observer = nullptr);
    // The mode at 31.25 baud.
    ReceptionChain(ModulationMode mode, int16_t centreFrequency, CharSink& sink)
        : ReceptionChain(ModeProfile::at31(mode), centreFrequency, sink) {}
    ReceptionChain(const ReceptionChain&) = delete;
    ReceptionChain& operator=(const ReceptionChain&) = delete;

    // The decoder of the mode, which receives the codes of the alphabet file.
    SymbolDecoder& decoder() { return *symbolDecoder; }
    const SymbolDecoder& decoder() const { return *symbolDecoder; }
    const Demodulator& demodulator() const { return front; }
    // The spectrum tap's latest spectrum.
    const SpectrumBuffer& spectrum() const { return tap.spectrum(); }

    // One sample of the waveform; characters reach the sink from inside this call.
    void processSample(int16_t sample) { front.processSample(sample); }
    // Every sample that source(int32_t&) yields until it returns false, one at a time.
    template <class Source>
    void processStream(Source&& source) {
        front.processStream(source);
    }
    // At the end of the input: decides the bits the decoder still holds.
    void finish() { symbolDecoder->flush(); }

  private:
    SineTable sineTable;
    std::unique_ptr<SymbolDecoder> symbolDecoder;
    SpectrumTap tap;
    Demodulator front;
};

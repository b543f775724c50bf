#pragma once

#include <cstdint>
#include <memory>

#include "common/ModeProfile.h"
#include "common/ModulationMode.h"
#include "common/SineTable.h"
#include "decode/BpskDecoder.h"
#include "decode/CharSink.h"
#include "rx/Demodulator.h"
#include "rx/SpectrumTap.h"

// The receive chain of one run, wired: Demodulator -> SpectrumTap -> decoder -> CharSink.
class ReceptionChain {
  public:
    static constexpr int32_t sampleRate = ModeProfile::sampleRate;  // Hz

    // Creates the decoder for the mode (with an empty code table) and tunes the demodulator.
    ReceptionChain(ModeProfile profile, int16_t centreFrequency, CharSink& sink);
    // The mode at 31.25 baud.
    ReceptionChain(ModulationMode mode, int16_t centreFrequency, CharSink& sink)
        : ReceptionChain(ModeProfile::at31(mode), centreFrequency, sink) {}
    ReceptionChain(const ReceptionChain&) = delete;
    ReceptionChain& operator=(const ReceptionChain&) = delete;

    // Receives the codes of the alphabet file.
    BpskDecoder& decoder() { return *symbolDecoder; }

    // One sample of the waveform; characters reach the sink from inside this call.
    void processSample(int16_t sample) { demodulator.processSample(sample); }
    // Every sample that source(int32_t&) yields until it returns false, one at a time.
    template <class Source>
    void processStream(Source&& source) {
        demodulator.processStream(source);
    }
    // At the end of the input: decides the bits the decoder still holds.
    void finish() { symbolDecoder->flush(); }

    SineTable sineTable;
    Demodulator demodulator;
    SpectrumTap tap;

  private:
    std::unique_ptr<BpskDecoder> symbolDecoder;
};

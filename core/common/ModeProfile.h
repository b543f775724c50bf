#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ModulationMode.h"

// The symbol rates of the family.
enum class SymbolRate { Baud31, Baud63, Baud125 };  // 31.25, 62.5 and 125 baud

// A mode of the family: modulation and symbol rate. The one place that knows the rates and the
// chain settings that follow from them. Every rate keeps 16 decimated values per symbol in the
// receiver, so the matched filter, symbol timing, spectrum and decoders are the same for all.
struct ModeProfile {
    static constexpr int32_t sampleRate = 11025;      // Hz, of every waveform of the system
    static constexpr int decimatedPerSymbol = 16;     // receiver values per symbol period
    static constexpr double noiseBandwidth = 2500.0;  // Hz, the band an SNR is quoted in

    // The limits every program and the Python module take settings within.
    static constexpr double lowestCentre = 17.0;     // Hz, the lowest centre every mode works at
    static constexpr double highestCentre = 5496.0;  // Hz, the highest
    static constexpr double narrowestBand = 60.0;    // Hz, of a band the decoder watches
    // Hz, of audio read or written; resampling from far below the waveform's rate would blow a
    // small file up into a huge one.
    static constexpr int lowestAudioRate = 1000;
    static constexpr int highestAudioRate = 384000;

    // The names parse() takes, for help texts and messages.
    static constexpr const char* names =
        "BPSK31, BPSK63, BPSK125, QPSK31, QPSK63, QPSK125, an R after a QPSK mode for reverse "
        "QPSK (QPSK63R), short forms B63, Q125R, or B, Q, QR for 31.25 baud";

    ModulationMode modulation = ModulationMode::Bpsk;
    SymbolRate rate = SymbolRate::Baud31;

    constexpr ModeProfile() = default;
    // A modulation alone is the 31.25-baud mode, as tallowave itself speaks it.
    constexpr ModeProfile(ModulationMode modulation, SymbolRate rate = SymbolRate::Baud31)
        : modulation(modulation), rate(rate) {}

    // "BPSK31", "QPSK63R", ... without regard to case; also the short forms "B31", "Q63",
    // "Q125R" and tallowave's own letters "B", "Q" and "QR" for 31.25 baud. Nothing for any
    // other text.
    static std::optional<ModeProfile> parse(std::string_view text);
    // The same, throwing std::invalid_argument "PSK31 is not a mode (BPSK31, QPSK63R, ...)".
    static ModeProfile named(std::string_view text);

    // Each throws std::invalid_argument naming the value and the limits ("6000 Hz is outside
    // 17 to 5496 Hz") when it is outside them or not a number.
    static void checkCentre(double hertz);
    static void checkAudioRate(double hertz);
    // A band watched from `lowest` to `highest` Hz: within the centres and narrowestBand wide.
    static void checkBand(double lowest, double highest);
    // The canonical name: BPSK31, BPSK63, BPSK125, QPSK31, ..., QPSK125R.
    std::string name() const;

    // baud / 31.25 of a rate: 1, 2 or 4, the factor every width and rate of a receiver scales by.
    static constexpr int multipleOf(SymbolRate rate) {
        return rate == SymbolRate::Baud125 ? 4 : rate == SymbolRate::Baud63 ? 2 : 1;
    }
    static constexpr double baudOf(SymbolRate rate) { return 31.25 * multipleOf(rate); }
    static constexpr SymbolRate slowestRate = SymbolRate::Baud31;
    static constexpr SymbolRate fastestRate = SymbolRate::Baud125;

    constexpr double baud() const { return baudOf(rate); }  // symbols per second
    // Information bits per second: one per symbol in every mode (QPSK sends two code bits of
    // a rate-1/2 code per symbol).
    double bitRate() const { return baud(); }
    constexpr int rateMultiple() const { return multipleOf(rate); }  // baud / 31.25
    // A small number that tells the modes apart: the modulation's value (0..2) for 31.25 baud,
    // 3 more per step of rate.
    int index() const { return static_cast<int>(modulation) + 3 * static_cast<int>(rate); }
    // Samples per symbol at the given sample rate.
    double samplesPerSymbol(double hertz = sampleRate) const { return hertz / baud(); }

    // Modulator: symbol clock advance per sample, 2^32 = one symbol period.
    uint32_t modulatorSymbolStep(int32_t hertz) const;
    // Demodulator: carrier oscillator phase advance per sample for a centre, 65536 = one turn,
    // and the frequency that step really gives.
    static uint16_t carrierStep(int32_t centre, int32_t hertz = sampleRate);
    static double carrierFrequency(int32_t centre, int32_t hertz = sampleRate);
    // Demodulator: decimated values per second (16 per symbol).
    constexpr int32_t decimatedRate() const {
        return static_cast<int32_t>(decimatedPerSymbol * baud());  // 500, 1000 or 2000
    }
    // Demodulator: decimation phase advance per sample, 65536 = one decimated value.
    uint16_t decimationStep(int32_t hertz) const;
    // Demodulator: moving-sum length in samples, the nearest whole number to the input samples
    // per decimated value.
    int16_t movingSumLength(int32_t hertz) const;
    // Demodulator: right shift of the second moving sum into the matched filter, chosen so that
    // the shorter sums of the faster rates keep about the same level as at 31.25 baud.
    int decimatedShift() const;
    // Demodulator: nominal symbol clock advance per decimated value, 65536 = one period.
    static constexpr uint16_t symbolClockStep = 65536 / decimatedPerSymbol;

    // The profile of a modulation at 31.25 baud.
    static ModeProfile at31(ModulationMode mode) { return {mode, SymbolRate::Baud31}; }

    friend bool operator==(const ModeProfile&, const ModeProfile&) = default;
};

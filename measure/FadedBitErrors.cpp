/*
 * Counts bit errors by running one random BPSK text through the receive chain twice, once clean
 * and once faded and noisy, and comparing the two lists of decisions. run ties the steps together:
 * transmit makes the waveform, impair spoils a copy of it, and decisions turns either one into
 * bits. Because the reference comes from the same chain, both lists begin alike and can be
 * compared index by index. The seed fixes the text, the fading and the noise.
 */
#include "measure/FadedBitErrors.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "channel/GaussianNoise.h"
#include "channel/NoiseLevel.h"
#include "channel/WattersonFading.h"
#include "decode/CharSink.h"
#include "driver/ReceptionChain.h"
#include "driver/Transmitter.h"
#include "io/SampleClipper.h"
#include "measure/NoisyTrial.h"

namespace {

// Rayleigh fading lifts the instant power well above its mean; a low level leaves room for
// peaks 18 dB above it before anything clips.
constexpr double targetRms = 32767.0 / 8.0;
constexpr double bitsPerCharacter = 9.0;  // a rough mean of Varicode and its two 0 bits

struct SampleCollector {
    std::vector<int16_t> samples;
    void write(int16_t sample) { samples.push_back(sample); }
};

// Turns every symbol vector the decoder sees into the bit it decides.
class DecisionCollector : public CharSink {
  public:
    void putChar(int16_t) override {}
    // The dot product with the previous vector is positive while the phase has moved by less than
    // a quarter turn. From i, q = 100, 0 to -90, 20 it is -9000, a reversal, so the bit is 0. The
    // first vector meets zeros and gives 1 in every run. Doubles keep the products of 32-bit
    // values from overflowing.
    void showSymbol(int32_t q, int32_t i) override {
        double dot = static_cast<double>(i) * previousI + static_cast<double>(q) * previousQ;
        bits.push_back(dot >= 0.0);
        previousI = i;
        previousQ = q;
    }

    std::vector<bool> bits;

  private:
    double previousI = 0.0;
    double previousQ = 0.0;
};

}  // namespace

FadedBitErrors::FadedBitErrors(const AlphabetTables& tables, int16_t centreFrequency)
    : tables(tables), centreFrequency(centreFrequency) {}

FadedBitErrors::Count FadedBitErrors::run(const FadingPreset& fading, double ebn0, double seconds,
                                          uint64_t seed) const {
    std::vector<int16_t> clean = transmit(seconds, seed);
    std::vector<bool> sent = decisions(clean);
    std::vector<bool> heard = decisions(impair(clean, fading, ebn0, seed));
    Count count;
    // Only the common length is compared by index; the surplus of the longer list counts as
    // errors. With 1000 sent, 1003 heard and 4 mismatches, errors is 3 + 4 = 7 while bits stays
    // 1000.
    size_t common = std::min(sent.size(), heard.size());
    count.bits = sent.size();
    count.errors = std::max(sent.size(), heard.size()) - common;
    for (size_t k = 0; k < common; ++k) {
        count.errors += sent[k] != heard[k] ? 1 : 0;
    }
    return count;
}

std::vector<int16_t> FadedBitErrors::transmit(double seconds, uint64_t seed) const {
    std::mt19937_64 generator(seed);
    std::string text;
    // At 31.25 bit/s, 60 seconds give 60 * 31.25 / 9 = 208 characters: five phrases of 50 are
    // joined and the last is cut short.
    auto characters = static_cast<size_t>(seconds * ModeProfile{}.bitRate() / bitsPerCharacter);
    while (text.size() < characters) {
        text += NoisyTrial::randomPhrase(generator);
    }
    text.resize(characters);
    Transmitter transmitter(ModulationMode::Bpsk, centreFrequency);
    tables.applyTo(transmitter);
    SampleCollector out;
    transmitter.sendFrame(text.c_str(), out);
    return out.samples;
}

std::vector<bool> FadedBitErrors::decisions(const std::vector<int16_t>& samples) const {
    DecisionCollector collector;
    // A new chain for each waveform, so that no receiver state passes from the clean run to the
    // noisy one.
    ReceptionChain chain(ModulationMode::Bpsk, centreFrequency, collector);
    for (int16_t sample : samples) {
        chain.processSample(sample);
    }
    return collector.bits;
}

std::vector<int16_t> FadedBitErrors::impair(const std::vector<int16_t>& clean,
                                            const FadingPreset& fading, double ebn0,
                                            uint64_t seed) const {
    // Power is measured before the fading, so a fade weakens the signal while the noise stays as
    // strong.
    const double signalPower = NoiseLevel::meanPower(clean);
    const double deviation =
        NoiseLevel::standardDeviation(signalPower, NoiseLevel::snrFromEbn0(ebn0));
    const double gain = targetRms / std::sqrt(signalPower + deviation * deviation);
    std::vector<double> faded;
    WattersonFading channel(fading, ModeProfile::sampleRate, seed);
    channel.process(std::vector<double>(clean.begin(), clean.end()), faded);
    channel.finish(faded);
    GaussianNoise noise(seed ^ 0x5eed, deviation);
    SampleClipper clipper;
    std::vector<int16_t> noisy;
    noisy.reserve(faded.size());
    for (double sample : faded) {
        noisy.push_back(clipper.toInt16(gain * (sample + noise.next())));
    }
    return noisy;
}

/*
 * Sends one random phrase through simulated noise, and optionally a simulated channel, and counts
 * the character errors after reception. Each run builds its own transmitter, noise source and
 * receiver, so runs share only the tables and settings, which they leave unchanged. One generator
 * started from the seed supplies the phrase, then the noise seed, then the channel seed, and that
 * order is part of what makes a result repeatable.
 */
#include "measure/NoisyTrial.h"

#include <cmath>
#include <utility>
#include <vector>

#include "channel/ChannelSimulator.h"
#include "channel/FrequencyShifter.h"
#include "channel/GaussianNoise.h"
#include "channel/NoiseLevel.h"
#include "driver/TextReceiver.h"
#include "driver/Transmitter.h"
#include "io/SampleClipper.h"
#include "measure/EditDistance.h"

namespace {

struct SampleCollector {
    std::vector<int16_t> samples;
    void write(int16_t sample) { samples.push_back(sample); }
};

// The samples at the centre: the whole part's as they are, a fraction added by the shifter.
std::vector<double> atCentre(const std::vector<int16_t>& samples, double centre) {
    std::vector<double> moved(samples.begin(), samples.end());
    // A centre of 1000.6 Hz is sent at 1000 and moved up by 0.6 here, while the receiver is tuned
    // to 1001, so it works 0.4 Hz off. A whole centre skips the shifter and keeps its samples
    // exactly.
    const double fraction = centre - std::floor(centre);
    if (fraction != 0.0) {
        FrequencyShifter shifter(fraction, ModeProfile::sampleRate);
        std::vector<double> shifted;
        shifter.process(moved, shifted);
        shifter.finish(shifted);
        moved.swap(shifted);
    }
    return moved;
}

}  // namespace

NoisyTrial::NoisyTrial(const AlphabetTables& tables, double centreFrequency,
                       std::optional<ChannelSettings> channel)
    : tables(tables), centreFrequency(centreFrequency), channel(std::move(channel)) {}

std::string NoisyTrial::randomPhrase(std::mt19937_64& generator) {
    // 95 characters, from 32 to 126; a draw of 200 leaves 10 and gives code 42, an asterisk.
    constexpr uint64_t printable = '~' - ' ' + 1;
    std::string phrase(phraseLength, ' ');
    for (char& c : phrase) {
        // Taken modulo by hand: the standard distributions differ between libraries.
        c = static_cast<char>(' ' + generator() % printable);
    }
    return phrase;
}

NoisyTrial::Result NoisyTrial::run(const ModeProfile& mode, double snr, uint64_t seed) const {
    std::mt19937_64 generator(seed);
    Result result{randomPhrase(generator), {}, 0};

    Transmitter transmitter(mode, static_cast<int16_t>(std::floor(centreFrequency)));
    tables.applyTo(transmitter);
    SampleCollector clean;
    transmitter.sendFrame(result.phrase.c_str(), clean);

    const double signalPower = NoiseLevel::meanPower(clean.samples);
    const double deviation = NoiseLevel::standardDeviation(signalPower, snr);
    // Signal and noise are independent, so their powers add. A signal RMS of 6000 with a deviation
    // of 8000 makes 10000, and the gain is 8191.75 / 10000 = 0.82, or half that over a channel.
    const double gain =
        (channel ? impairedTargetRms : targetRms) / std::sqrt(signalPower + deviation * deviation);
    // Drawn before the channel's seed, so a given seed brings the same phrase and noise with or
    // without a channel.
    GaussianNoise noise(generator(), deviation);
    // The shift keeps the power of the signal.
    std::vector<double> received = atCentre(clean.samples, centreFrequency);
    if (channel) {
        ChannelSettings impairments = *channel;
        // The noise is added below for both cases; left set, the channel's own SNR would add it a
        // second time.
        impairments.snr.reset();
        impairments.seed = generator();
        received = ChannelSimulator(impairments).impair(received, signalPower);
    }
    SampleClipper clipper;

    std::vector<int16_t> noisy;
    noisy.reserve(received.size());
    for (double sample : received) {
        noisy.push_back(clipper.toInt16(gain * (sample + noise.next())));
    }
    TextReceiver receiver(mode, static_cast<int16_t>(std::lround(centreFrequency)), tables);
    std::vector<TextReceiver::Character> characters;
    receiver.process(noisy, characters);
    receiver.finish(characters);

    // The receiver always starts with one character of its own before the phrase.
    for (std::size_t k = 1; k < characters.size(); ++k) {
        result.received.push_back(static_cast<char>(characters[k].value));
    }
    // Lost or extra characters shift the rest of the text, so an edit distance is used instead of
    // a comparison by position. If nothing was decoded, all 50 characters count as errors.
    result.errors = EditDistance::between(result.phrase, result.received);
    return result;
}

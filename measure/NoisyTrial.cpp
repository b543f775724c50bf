#include "measure/NoisyTrial.h"

#include <cmath>
#include <vector>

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

NoisyTrial::NoisyTrial(const AlphabetTables& tables, double centreFrequency)
    : tables(tables), centreFrequency(centreFrequency) {}

std::string NoisyTrial::randomPhrase(std::mt19937_64& generator) {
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
    SampleCollector sent;
    transmitter.sendFrame(result.phrase.c_str(), sent);
    const std::vector<double> clean = atCentre(sent.samples, centreFrequency);

    // The shift keeps the power of the signal.
    const double signalPower = NoiseLevel::meanPower(sent.samples);
    const double deviation = NoiseLevel::standardDeviation(signalPower, snr);
    const double gain = targetRms / std::sqrt(signalPower + deviation * deviation);
    GaussianNoise noise(generator(), deviation);
    SampleClipper clipper;

    std::vector<int16_t> noisy;
    noisy.reserve(clean.size());
    for (double sample : clean) {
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
    result.errors = EditDistance::between(result.phrase, result.received);
    return result;
}

/*
 * Runs a grid of noisy trials in parallel and adds up their character errors per point. run()
 * flattens channel, mode, SNR and trial into one task number, lets the workers fill one error
 * count per task, then sums the counts in the same order. As each seed depends on a trial's place
 * in the grid and not on the worker, scheduling cannot change the results.
 */
#include "measure/ErrorRateSweep.h"

#include <cmath>
#include <stdexcept>

#include "band/WorkerPool.h"
#include "measure/DbpskReference.h"
#include "measure/NoisyTrial.h"

namespace {

// The finaliser of SplitMix64: every input bit affects every output bit.
uint64_t mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15u;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

}  // namespace

// The tables are kept by reference and must outlive the sweep; the settings are copied.
ErrorRateSweep::ErrorRateSweep(const Settings& settings, const AlphabetTables& tables)
    : settings(settings), tables(tables) {
    // The comparisons are negated so that NaN, for which every comparison is false, is refused as
    // well.
    if (settings.modes.empty() || !(settings.step > 0.0) || !(settings.snrTo >= settings.snrFrom) ||
        settings.trials == 0) {
        throw std::invalid_argument(
            "a sweep needs a mode, a positive step, an end not below its start and a trial");
    }
}

std::vector<double> ErrorRateSweep::snrs() const {
    // A little slack, so that an end that is a whole number of steps away is always reached.
    const auto count = static_cast<std::size_t>(
        std::floor((settings.snrTo - settings.snrFrom) / settings.step + 1e-9) + 1.0);
    std::vector<double> values;
    for (std::size_t k = 0; k < count; ++k) {
        // Multiplied rather than summed, so that rounding errors do not build up along the row.
        values.push_back(settings.snrFrom + static_cast<double>(k) * settings.step);
    }
    return values;
}

uint64_t ErrorRateSweep::trialSeed(uint64_t seed, const ModeProfile& mode, std::size_t point,
                                   std::size_t trial) {
    // Mixing between the steps makes the order count: with plain XOR, point 1 with trial 2 and
    // point 2 with trial 1 would share a seed.
    uint64_t value = mix(seed);
    value = mix(value ^ static_cast<uint64_t>(mode.index()));
    value = mix(value ^ point);
    return mix(value ^ trial);
}

std::vector<ErrorRateSweep::Point> ErrorRateSweep::run() const {
    const std::vector<double> points = snrs();
    const std::size_t perMode = points.size() * settings.trials;
    const std::size_t perChannel = settings.modes.size() * perMode;
    const std::size_t channels = settings.channel ? 2 : 1;
    // Each task writes its own element, so the workers need no lock.
    std::vector<std::size_t> errors(channels * perChannel);
    const NoisyTrial noiseAlone(tables, settings.centreFrequency);
    const NoisyTrial impaired(tables, settings.centreFrequency, settings.channel);
    WorkerPool(settings.threads).forEach(errors.size(), [&](std::size_t task) {
        // With 3 modes, 21 points and 20 trials, perMode is 420 and perChannel 1260. Task 1705 is
        // then mode 1, point 1, trial 5, and lies in the second half, over the channel.
        const std::size_t modeIndex = task % perChannel / perMode;
        const std::size_t point = task % perMode / settings.trials;
        const std::size_t number = task % settings.trials;
        const ModeProfile mode = settings.modes[modeIndex];
        const NoisyTrial& trial = task < perChannel ? noiseAlone : impaired;
        errors[task] =
            trial.run(mode, points[point], trialSeed(settings.seed, mode, point, number)).errors;
    });
    std::vector<Point> results;
    for (std::size_t group = 0; group < channels * settings.modes.size(); ++group) {
        for (std::size_t point = 0; point < points.size(); ++point) {
            Point result{settings.modes[group % settings.modes.size()], points[point],
                         settings.trials * NoisyTrial::phraseLength, 0,
                         group >= settings.modes.size()};
            for (std::size_t number = 0; number < settings.trials; ++number) {
                // The inverse of the split above: group 4 (channel half, mode 1), point 1, trial 5
                // gives (4 * 21 + 1) * 20 + 5 = 1705. Both must change together.
                result.errors += errors[(group * points.size() + point) * settings.trials + number];
            }
            results.push_back(result);
        }
    }
    return results;
}

// The trial count and the optional columns come from the settings, not from the points, so the
// points should be those of a sweep with the same settings.
void ErrorRateSweep::writeCsv(const std::vector<Point>& points, std::ostream& out) const {
    out << "mode,snr_db,ebn0_db,trials,characters,errors,cer,dbpsk_ber"
        << (settings.channel ? ",channel,rayleigh_dbpsk_ber\n" : "\n");
    for (const Point& point : points) {
        out << point.mode.name() << ',' << point.snr << ','
            << DbpskReference::ebn0(point.snr, point.mode) << ',' << settings.trials << ','
            << point.characters << ',' << point.errors << ',' << point.errorRate() << ','
            << DbpskReference::bitErrorRate(point.snr, point.mode);
        if (settings.channel) {
            out << ',' << (point.impaired ? settings.channelName : std::string("awgn")) << ','
                << DbpskReference::rayleighBitErrorRate(point.snr, point.mode);
        }
        out << '\n';
    }
}

#include "band/BandFinder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

#include "band/FftwPlans.h"

namespace {

constexpr int halfWindow = 3;  // bins on each side summed for a carrier's power, at 31.25 baud
constexpr int widestMultiple = ModeProfile::multipleOf(ModeProfile::fastestRate);
constexpr double detectionRatio = 4.0;  // 6 dB over the floor
constexpr double presenceRatio = 3.0;   // 5 dB over the floor
constexpr int confirmingFrames = 4;
// As the input ends, a carrier this many times over the detection level is sure after two
// frames: a short transmission at a fast rate lasts no longer. (Earlier, a strong carrier's
// first frames may show the two humps of its spectrum before its centre.)
constexpr int quickFrames = 2;
constexpr double quickRatio = 10.0;
constexpr double smoothing = 0.3;             // of each new frame in the average
constexpr double backgroundSmoothing = 0.05;  // the same for the noise floor
constexpr double floorPercentile = 0.3;       // of the band's bins, below the signals
// The noise floor is measured across this band at least, so that a narrow band watched around
// one signal does not take the signal for the floor.
constexpr double floorLowest = 200.0;    // Hz
constexpr double floorHighest = 3500.0;  // Hz
// A receiver's dynamic range: nothing is taken for a carrier that stands this far below the
// strongest anywhere in the spectrum, in or out of the band watched (transmitters' spurs and
// images, and the leakage of an FFT of float values, lie further down).
constexpr double dynamicRange = 1.0e-5;  // 50 dB, in the power over a carrier's window
// Nor below the rounding noise of 16-bit samples (a variance of 1/12 per sample): a file of
// digital silence has no floor to stand on.
constexpr double roundingVariance = 1.0 / 12.0;
// Watched for the strongest carrier: the audio band but for the DC offset's bins.
constexpr double strongestLowest = 100.0;  // Hz
// Shares of a carrier's power within +-9 Hz against +-34 Hz above which its rate is guessed as
// 31.25 baud, and as 62.5 baud (measured on the generator's signals: about 0.75, 0.5 and 0.3).
constexpr double narrowShare31 = 0.62;
constexpr double narrowShare63 = 0.40;
// How far a peak must stand over the spectrum as far out on a stronger signal's other side to
// be a signal of its own, beyond doubt.
constexpr double clearRatio = 4.0;  // 6 dB

// Each bin's sum over a 31.25-baud carrier's window, added in the order windowPower() adds them,
// for bins first to last: one loop over the bins that the compiler can run several bins at a time.
void narrowSums(const std::vector<float>& values, int first, int last, double* sums) {
    constexpr int width = 2 * halfWindow + 1;
    for (int k = first; k <= last; ++k) {
        const float* window = values.data() + (k - halfWindow);
        double sum = 0.0;
        for (int n = 0; n < width; ++n) {
            sum += window[n];
        }
        sums[k] = sum;
    }
}

// The rank-th smallest of the values, as std::nth_element would place it. The values are
// ranked as keys that order as they do, first by a histogram over the keys' range, then by a
// selection among those in the bucket that holds the rank: the noise floor is looked for in
// every frame, and a selection among all the band's bins costs several times as much.
float rankedValue(std::span<const float> values, std::size_t rank, std::vector<uint32_t>& keys) {
    constexpr uint32_t sign = 0x80000000u;
    constexpr int bucketBits = 10;
    keys.resize(values.size());
    // A negative value's bits inverted, a positive one's sign bit set.
    std::transform(values.begin(), values.end(), keys.begin(), [](float value) {
        const auto bits = std::bit_cast<uint32_t>(value);
        return (bits & sign) != 0 ? ~bits : bits | sign;
    });
    const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.end());
    const uint32_t low = *lowest;
    const int shift = std::max(0, static_cast<int>(std::bit_width(*highest - low)) - bucketBits);
    std::array<uint32_t, std::size_t{1} << bucketBits> histogram{};
    for (uint32_t key : keys) {
        ++histogram[(key - low) >> shift];
    }
    uint32_t bucket = 0;
    while (rank >= histogram[bucket]) {
        rank -= histogram[bucket];
        ++bucket;
    }
    const auto inBucket = std::partition(
        keys.begin(), keys.end(), [&](uint32_t key) { return (key - low) >> shift == bucket; });
    const auto ranked = keys.begin() + static_cast<std::ptrdiff_t>(rank);
    std::nth_element(keys.begin(), ranked, inBucket);
    return std::bit_cast<float>((*ranked & sign) != 0 ? *ranked & ~sign : ~*ranked);
}

}  // namespace

BandFinder::BandFinder(double lowest, double highest)
    : lowest(lowest),
      highest(highest),
      lowBin(std::max(widestMultiple * halfWindow + 1, static_cast<int>(lowest / binWidth))),
      highBin(std::min(frameSize / 2 - widestMultiple * halfWindow - 1,
                       static_cast<int>(highest / binWidth))),
      floorLow(std::min(lowBin, static_cast<int>(floorLowest / binWidth))),
      floorHigh(std::max(highBin, static_cast<int>(floorHighest / binWidth))),
      window(frameSize),
      frame(static_cast<float*>(fftwf_malloc(sizeof(float) * frameSize))),
      spectrum(
          static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (frameSize / 2 + 1)))),
      plan(FftwPlans::realForward(frameSize, frame, spectrum)),
      seen{std::vector<float>(frameSize / 2 + 1, 0.0f),
           std::vector<float>(frameSize / 2 + 1, 0.0f),
           std::vector<double>(frameSize / 2 + 1, 0.0),
           0.0,
           0.0,
           0,
           {}},
      background(frameSize / 2 + 1, 0.0f),
      raisedFrames(frameSize / 2 + 1, 0),
      lastNarrow(frameSize / 2 + 1, 0.0),
      taken(seen) {
    for (int n = 0; n < frameSize; ++n) {
        window[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / frameSize));
    }
}

BandFinder::~BandFinder() {
    FftwPlans::destroy(plan);
    fftwf_free(frame);
    fftwf_free(spectrum);
}

int BandFinder::binOf(double frequency) const {
    return std::clamp(static_cast<int>(std::lround(frequency / binWidth)), lowBin, highBin);
}

double BandFinder::windowPower(const std::vector<float>& values, int bin, SymbolRate rate) const {
    const int half = halfWindow * ModeProfile::multipleOf(rate);
    double sum = 0.0;
    for (int k = bin - half; k <= bin + half; ++k) {
        sum += values[static_cast<std::size_t>(k)];
    }
    return sum;
}

bool BandFinder::present(double frequency, SymbolRate rate) const {
    return presence(frequency, rate) > 1.0;
}

double BandFinder::presence(double frequency, SymbolRate rate) const {
    // The last frame alone, so that the end of a carrier is seen at once.
    const double level =
        presenceRatio * (2 * halfWindow * ModeProfile::multipleOf(rate) + 1) * taken.floorPower;
    return windowPower(taken.lastPower, binOf(frequency), rate) / level;
}

double BandFinder::power(double frequency, SymbolRate rate) const {
    const int bin = binOf(frequency);
    return rate == ModeProfile::slowestRate ? narrow(taken, bin)
                                            : windowPower(taken.smoothed, bin, rate);
}

double BandFinder::strongestWindow() const {
    const int first = std::max(halfWindow, static_cast<int>(strongestLowest / binWidth));
    double strongest = 0.0;
    for (int k = first; k < frameSize / 2 - halfWindow; ++k) {
        strongest = std::max(strongest, narrow(seen, k));
    }
    return strongest;
}

bool BandFinder::overshadowed(int bin) const {
    // The skirt of a carrier's spectrum reaches some 27 dB below it 40 Hz out: a peak there 20
    // dB weaker is the skirt, whether or not the carrier itself lies in the band watched,
    // unless it stands clear of the skirt's mirror image on the carrier's other side.
    constexpr double skirtReach = 40.0;  // Hz
    constexpr double weaker = 0.01;      // 20 dB
    const int reach = static_cast<int>(skirtReach / binWidth);
    const int first = std::max(halfWindow + 1, bin - reach);
    const int last = std::min(frameSize / 2 - halfWindow - 2, bin + reach);
    const double level = narrow(seen, bin) / weaker;
    // Each stronger peak's skirt in turn, mirrored about that peak's centre.
    for (int k = first; k <= last; ++k) {
        const double here = narrow(seen, k);
        const bool peak = here >= narrow(seen, k - 1) && here > narrow(seen, k + 1);
        if (here > level && peak && !clearOfSkirt(seen, bin, k, clearRatio)) {
            return true;
        }
    }
    return false;
}

bool BandFinder::clearOfSkirt(const Look& frame, int bin, int strong, double ratio) {
    // A signal's spectrum is symmetric about its carrier, a steady carrier's and a PSK
    // signal's alike: its skirt stands as high on both sides. A peak well above the spectrum
    // as far out on the other side is a signal of its own.
    const int mirror = 2 * strong - bin;
    if (mirror - halfWindow < 0 || mirror + halfWindow > frameSize / 2) {
        return false;
    }
    return narrow(frame, bin) > ratio * narrow(frame, mirror);
}

bool BandFinder::clearOfSkirt(double frequency, double strong) const {
    // A weak signal as strong as the skirt it sits on stands only some 5 dB over the skirt's
    // mirror image, where a bare skirt stays within 2 dB of its mirror (a PSK31 neighbour 30 dB
    // stronger 40 Hz away, its skirt's spectrum averaged over a few frames).
    constexpr double signalRatio = 2.5;  // 4 dB
    return clearOfSkirt(taken, static_cast<int>(std::lround(frequency / binWidth)),
                        static_cast<int>(std::lround(strong / binWidth)), signalRatio);
}

bool BandFinder::lopsided(double frequency, SymbolRate rate) const {
    const int centre = static_cast<int>(std::lround(frequency / binWidth));
    const double baud = ModeProfile::baudOf(rate);
    for (double offset : {-baud, -baud / 2.0, baud / 2.0, baud}) {
        const int bin = static_cast<int>(std::lround((frequency + offset) / binWidth));
        const bool inSpectrum = bin - halfWindow >= 0 && bin + halfWindow <= frameSize / 2;
        if (inSpectrum && clearOfSkirt(taken, bin, centre, clearRatio)) {
            return true;
        }
    }
    return false;
}

bool BandFinder::steady(double frequency) const {
    constexpr int lobe = 2;        // bins each side: the Hann window's main lobe
    constexpr int around = 4;      // bins each side, short of a PSK31 signal's humps
    constexpr double share = 0.8;  // of the power around it within the lobe
    const int bin = binOf(frequency);
    double inLobe = 0.0;
    double total = 0.0;
    for (int k = bin - around; k <= bin + around; ++k) {
        const double power = taken.smoothed[static_cast<std::size_t>(k)] - taken.floorPower;
        total += power;
        inLobe += std::abs(k - bin) <= lobe ? power : 0.0;
    }
    // Clearly above the noise, whose bins around a weak or a wide signal's centre may add
    // up to anything.
    const double clear = detectionRatio * (2 * lobe + 1) * taken.floorPower;
    return inLobe > clear && inLobe > share * total;
}

SymbolRate BandFinder::guessRate(int bin) const {
    const double near = narrow(seen, bin) - (2 * halfWindow + 1) * seen.floorPower;
    const double wide = windowPower(seen.smoothed, bin, ModeProfile::fastestRate) -
                        (2 * halfWindow * widestMultiple + 1) * seen.floorPower;
    const double share = wide > 0.0 ? near / wide : 1.0;
    return share > narrowShare31   ? SymbolRate::Baud31
           : share > narrowShare63 ? SymbolRate::Baud63
                                   : SymbolRate::Baud125;
}

void BandFinder::look(std::span<const float> input, std::vector<Look>& looks) {
    pending.insert(pending.end(), input.begin(), input.end());
    std::size_t used = 0;
    while (pending.size() - used >= frameSize) {
        // Without its mean: a DC offset or a constant input leaks into every bin of a float
        // transform.
        double sum = 0.0;
        for (int n = 0; n < frameSize; ++n) {
            sum += pending[used + static_cast<std::size_t>(n)];
        }
        const auto mean = static_cast<float>(sum / frameSize);
        for (int n = 0; n < frameSize; ++n) {
            frame[n] = (pending[used + static_cast<std::size_t>(n)] - mean) *
                       window[static_cast<std::size_t>(n)];
        }
        fftwf_execute(plan);
        analyse(looks);
        used += hop;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
}

void BandFinder::lookAtEnd(std::vector<Look>& looks) {
    // Silence after the input's end brings its last samples into whole frames.
    const std::vector<float> silence(frameSize, 0.0f);
    ending = true;
    look(silence, looks);
}

void BandFinder::take(Look frame, std::span<const Followed> busy, std::vector<Carrier>& found) {
    taken = std::move(frame);
    // A weak signal the least spacing from a strong 31.25-baud one is seen pulled a little
    // toward it, up its skirt.
    constexpr double seenNearer = 2.0;  // Hz
    for (const Carrier& carrier : taken.standing) {
        const bool near = std::any_of(busy.begin(), busy.end(),
                                      [&](const Followed& f) {
                                          const double pull =
                                              f.rate == ModeProfile::slowestRate ? seenNearer : 0.0;
                                          const double reach = f.steady || f.unproven
                                                                   ? steadySpacing
                                                                   : spacing(f.rate) - pull;
                                          return std::abs(f.frequency - carrier.frequency) < reach;
                                      }) ||
                          std::any_of(found.begin(), found.end(), [&](const Carrier& c) {
                              return std::abs(c.frequency - carrier.frequency) < spacing(c.rate);
                          });
        if (!near) {
            found.push_back(carrier);
        }
    }
}

void BandFinder::analyse(std::vector<Look>& looks) {
    // A running mean over the first frames, then an average over about 20 frames (4 s).
    const double backgroundWeight = std::max(backgroundSmoothing, 1.0 / (frames + 1));
    for (int k = 0; k <= frameSize / 2; ++k) {
        auto slot = static_cast<std::size_t>(k);
        float power = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        seen.lastPower[slot] = power;
        seen.smoothed[slot] += static_cast<float>(smoothing) * (power - seen.smoothed[slot]);
        background[slot] += static_cast<float>(backgroundWeight) * (power - background[slot]);
    }
    ++frames;
    // Each bin's power over a 31.25-baud carrier's window, once: the peaks, the strongest and
    // the skirts are all looked at through it.
    narrowSums(seen.smoothed, halfWindow, frameSize / 2 - halfWindow, seen.narrowPower.data());
    const std::span<const float> band(background.begin() + floorLow,
                                      background.begin() + floorHigh + 1);
    const float ranked = rankedValue(
        band, static_cast<std::size_t>(floorPercentile * static_cast<double>(band.size())),
        floorKeys);
    // White noise of variance s^2 per sample gives |X|^2 = s^2 times the window's sum of
    // squares, 3N/8 for Hann; of density N0 per hertz (one-sided), s^2 = N0 sampleRate / 2.
    constexpr double windowSquares = 3.0 * frameSize / 8.0;
    const double noise = std::max<double>(ranked, roundingVariance * windowSquares);
    seen.density = noise / windowSquares / (sampleRate / 2.0);
    seen.floorPower = std::max(noise, dynamicRange * strongestWindow() / (2 * halfWindow + 1));
    const double onsetLevel = presenceRatio * (2 * halfWindow + 1) * seen.floorPower;
    narrowSums(seen.lastPower, lowBin, highBin, lastNarrow.data());
    for (int k = lowBin; k <= highBin; ++k) {
        auto slot = static_cast<std::size_t>(k);
        raisedFrames[slot] = lastNarrow[slot] > onsetLevel ? raisedFrames[slot] + 1 : 0;
    }
    findCarriers();
    frameStart += hop;
    seen.frameStart = frameStart;
    looks.push_back(seen);
}

void BandFinder::findCarriers() {
    const double detectLevel = detectionRatio * (2 * halfWindow + 1) * seen.floorPower;
    struct Peak {
        double frequency;
        double power;
        int bin;
    };
    std::vector<Peak> peaks;
    for (int k = lowBin + 1; k < highBin; ++k) {
        double here = narrow(seen, k);
        const int raised = raisedFrames[static_cast<std::size_t>(k)];
        const bool confirmed = raised >= confirmingFrames ||
                               (ending && raised >= quickFrames && here > quickRatio * detectLevel);
        if (here < detectLevel || !confirmed || here < narrow(seen, k - 1) ||
            here <= narrow(seen, k + 1)) {
            continue;
        }
        // Refined between the bins by a parabola through the window powers.
        const double left = narrow(seen, k - 1);
        const double right = narrow(seen, k + 1);
        const double curvature = left - 2.0 * here + right;
        const double shift = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
        peaks.push_back({(k + shift) * binWidth, here, k});
    }
    // Strongest first: the peaks of a wide signal's spectrum around its centre are taken for
    // the centre's own.
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak& a, const Peak& b) { return a.power > b.power; });
    // A BPSK signal's spectrum has two humps half a baud each side of its carrier, the tones of
    // its many phase reversals: at the faster rates they stand apart as two peaks, which are
    // taken for one carrier between them.
    constexpr double pairReach = 6.0;    // Hz, of the pair's distance from the rate's baud
    constexpr double pairWeaker = 0.25;  // the weaker of the two may be 6 dB weaker
    // Between the humps a signal's spectrum dips by a few dB; between two signals of the
    // slowest rate as far apart it falls 20 dB or more.
    constexpr double pairDip = 0.1;
    std::vector<bool> paired(peaks.size(), false);
    std::vector<Peak> carriers;
    std::vector<SymbolRate> rates;
    for (std::size_t p = 0; p < peaks.size(); ++p) {
        if (paired[p]) {
            continue;
        }
        Peak peak = peaks[p];
        std::optional<SymbolRate> rate;
        for (SymbolRate pairRate : {SymbolRate::Baud125, SymbolRate::Baud63}) {
            for (std::size_t q = p + 1; q < peaks.size() && !rate; ++q) {
                const double apart = std::abs(peaks[q].frequency - peak.frequency);
                const double middle = 0.5 * (peaks[q].frequency + peak.frequency);
                if (!paired[q] && std::abs(apart - ModeProfile::baudOf(pairRate)) < pairReach &&
                    peaks[q].power > pairWeaker * peak.power &&
                    narrow(seen, binOf(middle)) > pairDip * peaks[q].power) {
                    paired[q] = true;
                    rate = pairRate;
                    peak.frequency = 0.5 * (peak.frequency + peaks[q].frequency);
                    peak.bin = binOf(peak.frequency);
                }
            }
        }
        carriers.push_back(peak);
        rates.push_back(rate.value_or(guessRate(peak.bin)));
    }
    seen.standing.clear();
    for (std::size_t c = 0; c < carriers.size(); ++c) {
        const Peak& peak = carriers[c];
        const bool outside = peak.frequency < lowest || peak.frequency > highest;
        if (outside || overshadowed(peak.bin)) {
            continue;
        }
        int run = raisedFrames[static_cast<std::size_t>(peak.bin)];
        int64_t onset = frameStart - static_cast<int64_t>(run - 1) * hop + frameSize / 2 - hop;
        seen.standing.push_back({peak.frequency, std::max<int64_t>(onset, 0), rates[c]});
    }
}

#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "band/FrequencyTracker.h"
#include "band/NeighbourCanceller.h"
#include "band/SignalTuner.h"
#include "band/TextFragment.h"
#include "band/WorkerPool.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"

// Decodes one signal of the band: it listens to the first seconds to measure the symbol rate,
// the carrier and its onset, then starts a fresh tuner and receive chains on those same seconds and
// follows the carrier's drift with a frequency-locked loop. Unless the mode is given, every mode is
// decoded, each by chains started at three phases of the symbol, until the best-timed start
// and then the best-scoring text show which to keep. Characters are kept only while the
// carrier is there: not those that the start of the signal makes, nor those after its end.
//
// AFC: a FrequencyTracker on the modulation-free line (z^2 for BPSK, z^4 for QPSK) every half
// second, held within a fraction of the symbol rate around the carrier first measured.
class SignalDecoder {
  public:
    // Characters that end within this many symbols of the onset come from the preamble: the
    // chain frames the steady carrier as a code of its own.
    static constexpr double preambleSymbols = 9.5;
    // Seconds of a carrier after which its rate and carrier are measured: a strong signal whose
    // line at its baud stands clear is taken at the first of these its rate allows (1.5 s at
    // 31.25 baud, 0.75 s at the faster rates: the onset is refined on 0.6 s after it), any
    // other at the third (measuredTry); one that shows no sign of a line at any rate there, at
    // the last: its line grows with the seconds heard, where noise's does not, and the rate
    // chosen by lines that do not stand out is a guess.
    static constexpr std::array<double, 4> acquisitionSeconds = {0.75, 1.5, 2.5, 6.0};
    static constexpr std::size_t measuredTry = 2;
    // Of a carrier at 31.25 baud before a clear line is taken as measured.
    static constexpr double clearAcquisitionSeconds = 1.5;
    // Of a carrier not yet measured after which its text is shown live from an early copy of
    // the decoder, measured then, until the decoder's own measure (whose first seconds' idle
    // preamble would cost a weak QPSK signal's text if its final lines were taken so early).
    static constexpr double earlySeconds = 1.5;
    // Steps whose fit beyond doubt shows an early copy's text (ModeDecision::fewestSteps is
    // 4.1 s at 31.25 baud).
    static constexpr std::size_t earlyFewestSteps = 32;

    struct Settings {
        std::optional<ModeProfile> mode;  // fixed by hand, or found
        // Hz around the frequency given where the carrier may be, at 31.25 baud; as many times
        // that at the faster rates.
        double reach = 12.0;
        // Where the rate probes and the chains run side by side (one after another without).
        WorkerPool* pool = nullptr;
        // Hz: a carrier measured outside is not decoded (another signal's skirt or spur).
        double lowest = 0.0;
        double highest = SignalTuner::inputRate / 2.0;
        // The frequency was given by hand: the finder's onset there may be a strong neighbour's
        // skirt, long before the signal's own.
        bool told = false;
        // Found beside a far stronger signal, whose skirt weighs the more the longer a window:
        // its rate is not looked for over a longer one when its first seconds show no line.
        bool besideStronger = false;
        // Shown live: the text of a signal not yet measured is shown from an early copy of the
        // decoder (earlySeconds), found on its own in the band and not beside a neighbour.
        bool early = false;
        // Seconds of a carrier after which its rate and carrier are measured at the latest,
        // though no line at its baud stands clear (acquisitionSeconds[measuredTry]; an early
        // copy's earlySeconds).
        double measuredAfter = acquisitionSeconds[measuredTry];
    };

    SignalDecoder(const AlphabetTables& tables, const Settings& settings,
                  double frequency,     // Hz, approximate
                  int64_t firstSample,  // input index of the first sample process() gets
                  int64_t onset);       // input index where the carrier starts
    SignalDecoder(const SignalDecoder&) = delete;
    SignalDecoder& operator=(const SignalDecoder&) = delete;

    // The input continuing from the last call; appends finished lines.
    void process(std::span<const float> input, std::vector<TextFragment>& out);
    // The carrier ended at input index `carrierEnd` (or the input did): decodes what is left
    // of the input given so far and appends the last line.
    void finish(int64_t carrierEnd, std::vector<TextFragment>& out);

    // The lines decoded beyond those delivered so far, for showing them live: the open line
    // and those after it, of the characters that end by `carrierUntil` (an input index up to
    // which the carrier is taken to stand); while the mode is not chosen, from the chains that
    // lead so far. They may change until delivered.
    // Before the measure, those of the early copy (Settings::early) where `showEarly` holds.
    std::vector<TextFragment> provisional(int64_t carrierUntil, bool showEarly) const;

    // Noise power per hertz of the input (one-sided), for the SNR estimate.
    void setNoiseDensity(double density);

    double frequency() const { return tuner ? tuner->frequency() : approximate; }
    // The mode and rate as far as they are known: the rate once measured, the modulation once
    // chosen.
    ModeProfile mode() const { return profile; }
    bool rateKnown() const { return tuner != nullptr; }
    // Measured and found to hold no symbols of a family signal: it prints nothing. Set with
    // the rate, never changed after.
    bool silent() const { return silenced; }
    // Whether a mode was ever chosen and its text collected: before that, every mode is decoded
    // side by side and nothing printed.
    bool modeChosen() const { return chosen; }
    // Once finished: the input index up to which its carrier was heard, idle reversals after
    // the text included (a carrier the finder lost when its text ended).
    int64_t heardOnUntil() const { return onUntil; }
    // How plainly the first seconds showed the line at its baud: 2 clear (or told its mode), a
    // sure signal; 1 some sign of it; 0 none, where the rate is a guess until the phase steps
    // confirm it. Set with the rate, never changed after.
    int lineEvidence() const { return lineClear ? 2 : lineSeen ? 1 : 0; }
    // That line's significance (RateDetector) in the channel measured: the higher, the more of
    // the signal the channel takes in.
    double rateLine() const { return rateLines[static_cast<std::size_t>(profile.rate)]; }
    // The input index at which the rate and carrier are next tried (while not yet measured).
    int64_t acquiredBy() const;
    // Measured beside a neighbour whose spectrum reaches into the wider channel's edges, and so
    // held near the frequency found or told (or beside one taken out of the input).
    bool besideNeighbour() const { return crowded || canceller != nullptr; }
    // A far stronger neighbour was found overlapping the channel and is taken out of the input.
    bool cancelsNeighbour() const { return canceller != nullptr; }
    // Such neighbours on both sides are taken out: no more are looked for.
    bool cancelsBothSides() const { return canceller && canceller->cancelsBothSides(); }
    // A strong signal appeared beside this one by input index `from`: once half a second
    // from there is in, a BPSK31 neighbour (or, beside one taken out already, one on the other
    // side) is looked for in it and, found, taken out of the input from then on.
    void expectNeighbour(int64_t from);

  private:
    struct Candidate {
        std::unique_ptr<TextReceiver> receiver;
        std::vector<TextReceiver::Character> characters;  // not yet placed in lines
        int64_t start = 0;    // samples of the tuner's output it starts after
        int64_t skipped = 0;  // of those, skipped so far
    };

    // Measures the rate and carrier on the input so far and starts the chains; returns false
    // when the signal is not yet clear enough to be measured before the measured try (`last`
    // from there on), or (mayWait) shows no line at any rate there, or is told and seen to
    // start later than the onset given: then it waits for as many seconds after that.
    bool acquire(bool last, bool mayWait, std::vector<TextFragment>& out);
    // Until the measure: starts the early copy once earlySeconds of the carrier are heard
    // (`heard`: the input index reached), then gives it the input as it comes.
    void feedEarly(std::span<const float> input, int64_t heard);
    // An early copy's lines are only shown, never delivered.
    bool isEarlyCopy() const { return settings.measuredAfter < acquisitionSeconds[measuredTry]; }
    // The input (with a strong neighbour taken out, once found) continuing from the last call.
    void take(std::span<const float> input, std::vector<TextFragment>& out);
    // Looks for a far stronger BPSK31 or QPSK31 neighbour, within `reach` of `frequency` (Hz),
    // whose spectrum overlaps the channel in the first seconds heard (only where one may be:
    // told, or found beside a stronger signal or with one in the channel's edges); found, it is
    // taken out of them and of all input from then on.
    bool cancelNeighbour(double frequency, NeighbourCanceller::Reach reach);
    // Of a told signal, a neighbour looked for at each of the fixed positions before `end`.
    void lookAroundUntil(int64_t end);
    // How far from the signal a neighbour that comes on later is looked for: told, as far as
    // a faded neighbour's skirt reaches.
    NeighbourCanceller::Reach neighbourReach() const {
        return settings.told ? NeighbourCanceller::fadedSkirtReach : NeighbourCanceller::skirtReach;
    }
    // The input of process() while a neighbour is expected: kept from where it appeared until
    // it is looked for.
    void watchForNeighbour(std::span<const float> input, std::vector<TextFragment>& out);
    // The frequency loop started anew at a carrier, its pull range centred there.
    void centreLoopOn(double carrier);
    // The canceller's output, but for the samples the tuner already had as they were.
    void takeCleaned(std::vector<float>& cleaned, std::vector<TextFragment>& out);
    // Whether the rate found on the input so far may be taken now, before the last try.
    bool clearEarly() const;
    // Once the first seconds are heard: a clean BPSK signal's other modes are dropped.
    void settleModulation(std::span<const std::complex<float>> values);
    // Keeps a baseband value of the carrier's first seconds for settleModulation().
    void keepOpening(std::complex<float> value);
    // The values from the carrier's onset on, of a baseband that began at firstSample.
    std::span<const std::complex<float>> fromOnset(
        std::span<const std::complex<float>> values) const;
    // Where the baseband power rises clearly, anywhere in the first seconds: a told signal's
    // onset behind a neighbour's skirt.
    std::optional<int64_t> clearRise(std::span<const std::complex<float>> values) const;
    // The signal's own rise in the first seconds: clearRise(), and beside a neighbour's skirt
    // the later of its rises through the channel and through the narrower one.
    std::optional<int64_t> ownRise(std::span<const std::complex<float>> values) const;
    // Whether the carrier found after a rise at input index `rise` already stood before it.
    bool carrierBefore(std::span<const std::complex<float>> values, int64_t rise) const;
    struct Measurement {
        double offset = 0.0;  // Hz, of the carrier from the channel's centre
        bool qpsk = false;    // the lines say QPSK (or the mode given is)
        bool surelyBpsk = false;
        double power = 0.0;  // mean baseband power from the onset on
    };
    // The carrier and its modulation, from the first seconds' baseband; `centred`: on a
    // channel centred on the carrier by a first measure.
    Measurement measure(std::span<const std::complex<float>> values, bool centred) const;
    // The carrier's offset from the line of the given mode's power (z^2 or z^4); told QPSK, the
    // frequency told unless the symbols' phase steps or a clearly stronger line show another,
    // then moved to a line near either or a sideline of theirs that stands clearly higher.
    double givenModeOffset(bool qpskLine, std::span<const std::complex<float>> values,
                           std::span<const std::complex<float>> unnarrowed) const;
    // Of the offsets of the QPSK lines chosen and other, and of their sidelines (within reach
    // of `around`), that of the one whose line stands clearly highest through a channel centred
    // on it; else the chosen one's.
    double carrierOrSideline(double chosen, std::initializer_list<double> others, double around,
                             double advantage) const;
    // The strength of the fourth-power line near `offset` through a channel centred there, and
    // (refined) where it stands.
    double centredLine(double offset, double& refined) const;
    // The part of a baseband that the carrier is measured on.
    std::span<const std::complex<float>> measuredPart(
        std::span<const std::complex<float>> values) const;
    // Early: the carrier's baseband through a channel centred on it, not on a preamble's tone.
    std::vector<std::complex<float>> centredOnCarrier(std::vector<std::complex<float>> values,
                                                      Measurement& found);
    // Whether the squared line holds most of the power beyond doubt also over the carrier's
    // level levelled out: a BPSK signal.
    bool clearlyBpskLevelled(std::span<const std::complex<float>> values) const;
    // The strength (0..1) of the modulation-free line of a measured baseband.
    double lineStrength(std::span<const std::complex<float>> values,
                        const Measurement& found) const;
    // Hz around the frequency given where the carrier is looked for.
    double searchReach() const;
    // Hz from the channel's centre around which the carrier is looked for.
    double toldAround() const;
    // Told, or found in a neighbour's skirt (or beside one taken out, whose onset the finder's
    // may be): the onset is looked for after a clear rise of the power, the carrier near the
    // frequency given and through the narrower channel.
    bool heldToGiven() const { return settings.told || crowded || canceller != nullptr; }
    // The channel the first seconds are measured through: the narrower one beside a neighbour,
    // whose skirt in the wider one's edges outweighs the signal's lines.
    SignalTuner::Channel measuringWidth() const {
        return crowded ? SignalTuner::Channel::Text : SignalTuner::Channel::Measuring;
    }
    // Sets the rate and what follows from it.
    void useRate(SymbolRate rate);
    // The first seconds' baseband through the channel of a rate (which it then uses).
    std::vector<std::complex<float>> probe(SymbolRate rate);
    // Through a channel centred on `centre` (Hz).
    std::vector<std::complex<float>> channelled(
        SymbolRate rate, double centre,
        SignalTuner::Channel width = SignalTuner::Channel::Measuring) const;
    // Whether a neighbour's spectrum reaches into the edges of the channel around the carrier
    // measured (at `approximate`): then the text is taken through the narrower channel.
    bool neighbourInEdges() const;
    // The same before any measure, from the rate probe's channel and a narrower one kept up to
    // date with it; every rate's probe is brought up to date with them, side by side.
    bool neighbourInProbesEdges();
    // Calls task(k) for every k below `tasks`, on the pool when there is one.
    void sideBySide(std::size_t tasks, const std::function<void(std::size_t)>& task) const;
    // The rate whose channel shows the strongest symbol-rate line of the power envelope (or the
    // one given), and that channel's baseband.
    std::vector<std::complex<float>> probeRates();
    // The carrier's onset, from the power of its first seconds' baseband; `byStep`: where it
    // steps clearly up, looked for from well before the coarse onset (the finder sees a weak
    // carrier late).
    void refineOnset(std::span<const std::complex<float>> values, bool byStep);
    // Where the baseband power steps clearly up, if it does.
    std::optional<int64_t> steppedOnset(std::span<const std::complex<float>> values,
                                        double backSeconds) const;
    // live: the input is the signal's own, not the zeros that run the filters dry at the end.
    void run(std::span<const float> input, std::vector<TextFragment>& out, bool live);
    struct PlacedEnd {
        int64_t at;      // input index
        bool idleAfter;  // the carrier went on past it in idle reversals
    };
    PlacedEnd refinedEnd(int64_t coarse) const;
    // Where the carrier, still on at its level at input index `end` (in idle reversals after
    // its text), fell quiet, as far as it has been heard.
    int64_t stillOnUntil(int64_t end) const;
    // The power envelope's index of an input index, held within it, and back.
    int64_t envelopeIndex(int64_t sample) const;
    int64_t sampleOfEnvelope(int64_t index) const;
    // The envelope index where a quiet gap begins after `from`, if there is one; `carrier` is
    // the carrier's smoothed power, summed over the smoothing length.
    std::optional<int64_t> firstQuiet(int64_t from, double carrier,
                                      std::size_t smoothingLength) const;
    // The envelope index after which the power summed over `length` values stays under
    // `threshold` for eight symbols, its mean there under `quiet`, searched from `from`.
    std::optional<int64_t> quietFrom(int64_t from, int64_t length, double threshold,
                                     double quiet) const;
    void track(std::span<const std::complex<float>> baseband);
    // True when a new look at the carrier's line moved the tuner.
    bool verify();
    // Keeps the tuner's frequency with the input position it was measured at.
    void remember();
    double frequencyAt(int64_t position) const;
    void collect(Candidate& candidate, int64_t lastEnd, std::vector<TextFragment>& out);
    // Whether the carrier's power over the `symbols` before input index `end` stood under
    // `overNoise` times the noise's power in the channel.
    bool quietBefore(int64_t end, double symbols, double overNoise) const;
    void place(uint8_t value, int64_t end, std::vector<TextFragment>& out);
    void emitLine(std::vector<TextFragment>& out);
    // Keeps the best-timed start and there the candidate whose mode's code fits the phase steps
    // clearly best, else whose text scores best, once the signal has been heard long enough or
    // at its end; or none, when nothing shows it is a signal.
    void decideMode(bool atEnd);
    // The index of the candidate decideMode() would keep now.
    std::size_t leader() const;
    // Chains of one mode started at other phases of the symbol decode the same text once their
    // clocks have settled; one whose clock settled late garbles the first characters, which
    // the others decode. Of the leader's mode, the chain whose characters the other starts'
    // chains confirm most, the leader on a tie.
    std::size_t agreeingStart(std::size_t leader) const;
    // The characters of a chain that a chain of its mode at another start decoded too, ending
    // within half a symbol of it, less those that none did; of those after the preamble only,
    // as the lines keep them.
    int confirmedCharacters(const Candidate& candidate) const;
    // The candidate whose text is shown live.
    std::size_t shownLeader() const;
    // The start of the chains whose symbols fall cleanest on the grid (every mode of one start
    // sees the same symbols).
    int64_t cleanestStart() const;
    // The index of the step of the chains of a start that stands for input index `position`.
    std::size_t symbolOf(int64_t start, int64_t position) const;
    // The input index from which the chains' steps are judged: after those they make while
    // their gain and symbol clock settle on the carrier's first symbols.
    int64_t settledFrom() const;
    struct Ranking {
        std::size_t leader;              // candidate index
        double fittest;                  // the least cost of the steps under a mode (ModeDecision)
        std::span<const uint8_t> steps;  // the carrier's steps that cost is of
        bool decisive;                   // the least cost is clearly less than the next mode's
    };
    // Of the steps up to input index `until`.
    Ranking rank(int64_t until) const;
    // The input index up to which the carrier has surely lasted, as far as known.
    int64_t fittedUntil() const;
    struct Placed {
        uint8_t value;
        int64_t end;  // input index of its last symbol
    };
    // The characters of the chain shown live that end by `carrierUntil`, as the final line
    // will place them, but for those at its end that the noise after the carrier ended.
    std::vector<Placed> shownCharacters(const Candidate& shown, int64_t carrierUntil) const;
    int64_t inputPositionOf(const Candidate& candidate,
                            const TextReceiver::Character& character) const;
    // Mean baseband power over the input positions given, as far as they are still held.
    double powerBetween(int64_t start, int64_t end) const;
    double snr(int64_t start, int64_t end) const;

    const AlphabetTables& tables;
    Settings settings;
    double approximate;
    double given;  // Hz, where the signal was found or told
    int64_t firstSample;
    int64_t inputAt;  // input index of the next sample process() gets
    int64_t carrierStart;
    int64_t heardUntil = 0;  // input index of the carrier's end, once known
    int64_t onUntil = 0;     // and where it fell quiet, idle reversals after its text included
    int64_t consumed = 0;    // input samples run through the tuner
    ModeProfile profile;     // the modulation chosen and the rate measured so far
    bool qpsk = false;
    bool chosen = false;                // modeChosen()
    bool lineClear = false;             // the first seconds show the symbols of a family signal
    bool lineSeen = false;              // or some sign of them
    std::array<double, 3> rateLines{};  // each rate's line in its channel, at the last try
    std::array<double, acquisitionSeconds.size()> tries{};  // acquisitionSeconds, measuredAfter
    std::size_t attempt = 0;                                // of tries, the next
    // Input index up to which the baseband is kept to tell a clean BPSK signal (0: told).
    int64_t openingUntil = 0;
    std::vector<std::complex<float>> opening;              // the carrier's baseband from its onset
    std::atomic<bool> silenced = false;                    // found to be noise: prints nothing
    unsigned decimation = SignalTuner::slowestDecimation;  // input samples per baseband value
    int64_t tunerDelay = SignalTuner::delayFor(ModeProfile::slowestRate);  // input samples
    double basebandRate = SignalTuner::inputRate / decimation;             // Hz
    double symbolLength = 0.0;  // input samples per symbol

    std::vector<float> acquisitionInput;  // the first seconds, kept to be decoded once measured
    // Each rate's probe of them so far (a later try filters only what came since; a filter fed
    // in pieces gives what it gives fed at once, its carrier notch primed on the first piece,
    // which always holds more than its first look).
    struct Probe {
        std::unique_ptr<SignalTuner> tuner;
        double frequency = 0.0;  // Hz, the channel's
        SymbolRate rate = ModeProfile::slowestRate;
        std::size_t filtered = 0;  // of acquisitionInput
        std::vector<std::complex<float>> values;
    };
    // Brings a probe up to date with the first seconds heard, through the channel of a rate
    // and width at `approximate` (started anew where it was at another).
    void refresh(Probe& probe, SymbolRate rate, SignalTuner::Channel width) const;
    // Of the power of a probe's values from the onset on.
    double powerFromOnset(const Probe& probe) const;
    std::array<Probe, 3> probes;  // by rate, through the measuring channel
    Probe edges;                  // through the text channel, for neighbourInProbesEdges()
    bool waited = false;          // for a later onset found in them
    // Told, and a neighbour's skirt seen in the channel's edges where the finder saw the onset:
    // the signal's own rise is waited for a try longer.
    bool besideSkirt = false;
    // Found beside a neighbour whose spectrum reaches into the channel's edges (at the
    // frequency found, before any measure): its onset there may be the neighbour's skirt, and
    // a measure may walk toward the neighbour.
    bool crowded = false;
    bool onsetMoved = false;  // to a later rise found there: not sought by its step
    std::unique_ptr<NeighbourCanceller> canceller;  // of a strong neighbour, once found
    int64_t cancellerFrom = 0;                      // input index of the canceller's first sample
    std::optional<int64_t> neighbourFrom;           // input index a neighbour is expected from
    int64_t nextLookAround = 0;  // input index a told signal's neighbours are looked for at next
    std::vector<float> neighbourInput;  // the input since, until it is looked for
    // Hz, the carrier as of then: a strong neighbour may pull the loop toward it meanwhile.
    double besideNeighbourAt = 0.0;
    // Of the canceller's output, samples still to drop: a neighbour found after the tuner
    // started is taken out of the input from where it was found on.
    int64_t passedRaw = 0;
    std::unique_ptr<SignalDecoder> earlyCopy;  // until the measure (Settings::early)
    bool earlyStarted = false;
    std::unique_ptr<SignalTuner> tuner;
    std::vector<Candidate> candidates;  // one, or one per mode and start until one wins
    std::vector<std::complex<float>> baseband;
    std::vector<int16_t> resynthesised;

    std::vector<float> envelope;  // the last seconds of baseband power
    int64_t envelopeStart = 0;    // baseband index of envelope's first value
    struct Tuning {
        int64_t position;  // input sample
        double frequency;  // Hz
    };
    static constexpr std::size_t historyLength = 32;  // AFC intervals, 16 s
    std::vector<Tuning> history;
    int64_t basebandSeen = 0;                         // baseband values tracked so far
    std::vector<std::complex<float>> recentBaseband;  // for the next verify()
    std::vector<std::complex<float>> lineBlock;       // baseband of the current AFC interval
    std::optional<FrequencyTracker> tracker;
    double power = 0.0;  // smoothed baseband power
    double noiseDensity = 0.0;

    TextFragment line;
    bool lineOpen = false;
};

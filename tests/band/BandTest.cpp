// The band decoder in process on generated bands: every signal found, its frequency within
// 0.1 Hz, its mode right and its text back with at most 1 % character errors, and not one
// character printed from the noise around them or from noise alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "band/BandDecoder.h"
#include "band/FragmentPrinter.h"
#include "band/WaveformEncoder.h"
#include "channel/WattersonFading.h"
#include "driver/AlphabetTables.h"
#include "driver/Transmitter.h"
#include "measure/BandGenerator.h"
#include "measure/BandScore.h"
#include "measure/EditDistance.h"
#include "support/SampleCollector.h"

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

// The text of every line, joined.
std::string textOf(const std::vector<TextFragment>& lines) {
    std::string text;
    for (const TextFragment& line : lines) {
        text += line.text;
    }
    return text;
}

// The lines as tallowave-decode --json prints them (with each signal's number and the partial
// lines when decoding live).
std::string json(const std::vector<TextFragment>& lines, bool live = false) {
    std::FILE* stream = std::tmpfile();
    FragmentPrinter printer(stream, FragmentPrinter::Format::Json, false, live);
    for (const TextFragment& line : lines) {
        printer.print(line);
    }
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(stream);
    return text;
}

std::vector<float> floats(const std::vector<int16_t>& samples) {
    return {samples.begin(), samples.end()};
}

std::string decodeToJson(const std::vector<int16_t>& samples, unsigned threads,
                         BandDecoder::Settings settings = {}) {
    settings.threads = threads;
    return json(BandDecoder::decode(floats(samples), settings, tables()));
}

// Every transmission found, its frequency within 0.1 Hz, its mode right, its text back with at
// most 1 % character errors, and nothing printed outside the transmissions.
void expectEverySignalBack(const BandScore& score) {
    for (const BandScore::Row& row : score.rows()) {
        SCOPED_TRACE(score.report());
        EXPECT_TRUE(row.found) << row.frequency;
        EXPECT_LT(row.frequencyError, 0.1) << row.frequency;
        EXPECT_TRUE(row.modeRight) << row.frequency;
        EXPECT_LE(row.characterErrorRate, 0.01) << row.frequency;
    }
    EXPECT_EQ(score.strayCharacters(), 0u) << score.report();
}

TEST(Band, EverySignalFoundMeasuredAndDecoded) {
    const ModeProfile modes[] = {{ModulationMode::Bpsk, SymbolRate::Baud31},
                                 {ModulationMode::Qpsk, SymbolRate::Baud31},
                                 {ModulationMode::QpskReverse, SymbolRate::Baud31}};
    BandGenerator::Plan plan =
        BandGenerator::randomPlan(6, 120.0, 72.0, 300.0, 3000.0, 60.0, 1.0, -8.0, 20.0, modes, 5);
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 6);
    const BandScore score(BandGenerator::truth(plan), decodeToJson(samples, 3));
    ASSERT_EQ(score.rows().size(), 6u);
    expectEverySignalBack(score);
}

// Every mode at every rate in one band, spaced by their widths, SNR -3 to +20 dB: each found,
// its mode and rate right, its text back.
TEST(Band, EveryModeAndRateFoundToldApartAndDecoded) {
    const std::vector<ModeProfile> modes = BandGenerator::everyMode();
    BandGenerator::Plan plan =
        BandGenerator::randomPlan(14, 120.0, 60.0, 300.0, 3000.0, 60.0, 1.0, -3.0, 20.0, modes, 18);
    // The seed draws every mode at least once.
    for (const ModeProfile& mode : modes) {
        EXPECT_TRUE(
            std::any_of(plan.transmissions.begin(), plan.transmissions.end(),
                        [&](const BandGenerator::Transmission& t) { return t.mode == mode; }))
            << mode.name();
    }
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 19);
    const BandScore score(BandGenerator::truth(plan), decodeToJson(samples, 3));
    expectEverySignalBack(score);
}

// Neighbours 60 Hz apart, the weak one 28 dB below the strong one, both drifting: each keeps
// its own text. The strong one's skirt in the weak one's channel is as strong as the weak one
// itself, which blurs its onset: one character of its preamble may come through.
TEST(Band, NeighboursSixtyHertzApartKeepTheirOwnText) {
    BandGenerator::Plan plan;
    plan.seconds = 50.0;
    auto add = [&](double frequency, double drift, ModulationMode mode, double snr, double start,
                   const char* text) {
        BandGenerator::Transmission t;
        t.frequency = frequency;
        t.drift = drift;
        t.mode = {mode, SymbolRate::Baud31};
        t.snr = snr;
        t.start = start;
        t.text = text;
        plan.transmissions.push_back(t);
    };
    add(1000.3, 1.0, ModulationMode::Bpsk, 20.0, 2.0,
        "CQ CQ de STRONG STRONG pse k\nthe quick brown fox jumps over the lazy dog\n");
    add(1060.3, -1.0, ModulationMode::Qpsk, -8.0, 4.0,
        "CQ CQ de WEAK WEAK pse k\nmy rig is home made and my antenna a dipole\n");
    add(1120.3, 0.0, ModulationMode::QpskReverse, 0.0, 1.0,
        "QRL? de THIRD k\n5 watts into a long wire here, 73 and tnx\n");
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 12);
    const std::string json = decodeToJson(samples, 2);
    const BandScore score(BandGenerator::truth(plan), json);
    for (const BandScore::Row& row : score.rows()) {
        EXPECT_TRUE(row.found && row.modeRight && row.frequencyError < 0.1 &&
                    row.characterErrorRate < (row.snr < 0.0 ? 0.015 : 1e-9))
            << score.report() << json;
    }
    EXPECT_EQ(score.strayCharacters(), 0u) << score.report();
}

// A weak signal (+5 dB) beside one 20 to 30 dB stronger: a steady carrier 30 Hz away, whose
// spectrum's skirt falls off within a few hertz (also on the air seconds before the weak one,
// whose decoder is then no duplicate of the carrier's), or a BPSK31 neighbour 50 or 60 Hz away,
// whose skirt is as strong as the weak signal there (found blind there, the weak signal's onset
// is the neighbour's skirt, and a measure through the wider channel walks toward it). Seconds
// before the weak one starts, the finder sees the neighbour's skirt there: a decoder measured on
// the skirt's line 1.3 baud from the neighbour must not hold the place. The weak one is found and
// decoded, blind and told its centre and mode, and the strong neighbour's own text stays.
TEST(Band, AWeakSignalBesideAMuchStrongerOneKeepsItsText) {
    struct Case {
        const char* name;
        double offset;           // Hz, of the strong one from the weak one
        double snr;              // dB, of the strong one
        bool carrier;            // a steady carrier, else a BPSK31 signal
        double weakStart = 2.0;  // s, the strong one's at 0
        // Told too: not yet within 2 % beside a neighbour that starts later (told, the finder
        // watches the centre alone).
        bool toldToo = true;
        uint64_t noiseSeed = 3;
        double strongStart = 0.0;  // s
        // CER: where the neighbour starts later, the characters sent while it is measured.
        double allowed = 0.02;
    };
    const Case cases[] = {
        {"carrier +20 dB 30 Hz", 30.0, 25.0, true},
        {"carrier +20 dB 30 Hz, 4 s before", 30.0, 25.0, true, 4.0},
        {"BPSK31 +20 dB 40 Hz", 40.0, 25.0, false},
        {"BPSK31 +30 dB 40 Hz", 40.0, 35.0, false},
        // Where the weak signal stands only 5 dB over the neighbour's skirt on its other side:
        // found from its start, not seconds later.
        {"BPSK31 +30 dB 40 Hz, on the skirt", 40.0, 35.0, false, 2.0, true, 1},
        // The neighbour starts once the weak signal has been measured: blind, it is taken out
        // from half a second after the finder sees it (the characters sent until then may be
        // lost: 37-42 % CER when it is not).
        {"BPSK31 +30 dB 42 Hz, 4 s after", 42.0, 35.0, false, 1.0, false, 3, 5.0, 0.08},
        {"BPSK31 +30 dB -43 Hz, 4 s after", -43.0, 35.0, false, 1.0, false, 3, 5.0, 0.08},
        {"BPSK31 +20 dB 50 Hz", 50.0, 25.0, false},
        {"BPSK31 +30 dB 50 Hz", 50.0, 35.0, false},
        // Further out than the skirt usually reaches, a neighbour 35 dB stronger still costs
        // a weak signal its text (as one 21 dB stronger does while the weak one fades).
        {"BPSK31 +35 dB 52 Hz", 52.0, 40.0, false},
        {"BPSK31 +35 dB -56 Hz", -56.0, 40.0, false},
        {"BPSK31 +30 dB 60 Hz", 60.0, 35.0, false},
        // The neighbour's skirt is on the air seconds before the weak signal: told, the onset
        // given is the skirt's, whose line 1.5 baud from the neighbour must not be taken.
        {"BPSK31 +25 dB 55 Hz, 3 s after", 55.0, 30.0, false, 3.0},
    };
    constexpr double weakFrequency = 1000.0;
    for (const Case& row : cases) {
        BandGenerator::Plan plan;
        plan.seconds = 36.0;
        BandGenerator::Transmission weak;
        weak.frequency = weakFrequency;
        weak.mode = {ModulationMode::Bpsk, SymbolRate::Baud31};
        weak.snr = 5.0;
        weak.start = row.weakStart;
        weak.text =
            "the quick brown fox jumps over the lazy dog 0123456789 pack my box with five "
            "dozen liquor jugs and sphinx of black quartz judge my vow";
        plan.transmissions.push_back(weak);
        if (row.carrier) {
            plan.carriers = {{weakFrequency + row.offset, row.snr}};
        } else {
            BandGenerator::Transmission strong = weak;
            strong.frequency = weakFrequency + row.offset;
            strong.snr = row.snr;
            strong.start = row.strongStart;
            strong.text = "CQ CQ CQ de STRONG STRONG STRONG pse k and a long over follows";
            plan.transmissions.push_back(strong);
        }
        const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), row.noiseSeed);
        BandDecoder::Settings told;
        told.centre = weakFrequency;
        told.mode = weak.mode;
        for (const BandDecoder::Settings& settings : {BandDecoder::Settings{}, told}) {
            if (settings.centre && !row.toldToo) {
                continue;
            }
            const std::string json = decodeToJson(samples, 2, settings);
            const BandScore score(BandGenerator::truth(plan), json);
            for (const BandScore::Row& scored : score.rows()) {
                if (settings.centre && scored.frequency != weakFrequency) {
                    continue;
                }
                EXPECT_TRUE(scored.found && scored.modeRight && scored.frequencyError < 0.1 &&
                            scored.characterErrorRate <= row.allowed)
                    << row.name << (settings.centre ? ", told" : ", blind") << "\n"
                    << score.report() << json;
            }
        }
    }
}

const std::string phrase =
    "cq cq de tallowave the quick brown fox jumps over the lazy dog 0123456789 k";

// tallowave-encode's transmission of the phrase at 1500.3 Hz between `lead` and `tail` s of
// silence, through a fading channel when one is given, in white noise of `snr` dB in 2500 Hz
// (of its power as sent).
std::vector<float> noisyTransmission(ModeProfile mode, double snr, uint64_t seed,
                                     const std::optional<FadingPreset>& fading = {},
                                     double lead = 1.0, double tail = 1.0) {
    EncodeSettings settings;
    settings.mode = mode;
    settings.centre = 1500.3;
    settings.alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    WaveformEncoder encoder(settings, tables());
    SampleCollector sent;
    encoder.encode(phrase, sent);
    double power = 0.0;
    for (float sample : sent.samples) {
        power += static_cast<double>(sample) * sample / static_cast<double>(sent.samples.size());
    }
    std::vector<float> input(static_cast<std::size_t>(lead * BandGenerator::sampleRate));
    input.insert(input.end(), sent.samples.begin(), sent.samples.end());
    input.resize(input.size() + static_cast<std::size_t>(tail * BandGenerator::sampleRate));
    if (fading) {
        WattersonFading channel(*fading, BandGenerator::sampleRate, seed);
        std::vector<double> faded;
        channel.process(std::vector<double>(input.begin(), input.end()), faded);
        channel.finish(faded);
        input.assign(faded.begin(), faded.end());
    }
    const double sigma =
        std::sqrt(power / std::pow(10.0, snr / 10.0) * BandGenerator::sampleRate / 2.0 / 2500.0);
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (float& sample : input) {
        sample += static_cast<float>(noise(random));
    }
    return input;
}

std::vector<float> noisyQpsk31(double snr, uint64_t seed) {
    return noisyTransmission({ModulationMode::Qpsk, SymbolRate::Baud31}, snr, seed);
}

// Near the threshold a noise peak of the fourth power's spectrum, or a QPSK carrier's sideline
// a quarter of a baud off, can stand over the carrier's own line within the told range: told
// its centre, the decoder stays on the carrier.
TEST(Band, AToldQpskSignalNearTheThresholdIsTunedToItsCarrier) {
    BandDecoder::Settings told;
    told.centre = 1500.3;
    told.mode = {ModulationMode::Qpsk, SymbolRate::Baud31};
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        for (const TextFragment& line :
             BandDecoder::decode(noisyQpsk31(-12.0, seed), told, tables())) {
            EXPECT_NEAR(line.frequency, 1500.3, 1.5) << "seed " << seed << ": " << line.text;
        }
    }
}

// Told a few hertz below the carrier, the sideline a quarter of a baud below it stood over the
// carrier's line through the channel centred there: the decoder started on the sideline and
// garbled the first half of the text even well above the threshold.
TEST(Band, AQpskSignalToldAFewHertzOffKeepsItsText) {
    BandDecoder::Settings told;
    told.mode = {ModulationMode::Qpsk, SymbolRate::Baud31};
    for (double off : {-5.0, -8.0}) {
        told.centre = 1500.3 + off;
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            const std::string got =
                textOf(BandDecoder::decode(noisyQpsk31(-6.0, seed), told, tables()));
            EXPECT_LE(EditDistance::between(got, phrase), 1u)
                << off << " Hz, seed " << seed << ": " << got;
        }
    }
}

// Near the threshold, told a few hertz above the carrier, the narrow channel centred there blurs
// the carrier's line, and a noise peak near the frequency told stood over it: the decoder
// started on the noise and garbled a third of the text. The line through the wide channel is
// weighed too, and a line found away from the frequency told is left for any higher one.
TEST(Band, AQpskSignalToldAFewHertzOffNearTheThresholdKeepsItsText) {
    struct Case {
        double off;
        uint64_t seed;
    };
    BandDecoder::Settings told;
    told.mode = {ModulationMode::Qpsk, SymbolRate::Baud31};
    for (const Case& row : {Case{3.0, 7}, Case{5.0, 7}, Case{5.0, 9}}) {
        told.centre = 1500.3 + row.off;
        const std::string got =
            textOf(BandDecoder::decode(noisyQpsk31(-11.0, row.seed), told, tables()));
        EXPECT_LE(EditDistance::between(got, phrase), phrase.size() / 10)
            << row.off << " Hz, seed " << row.seed << ": " << got;
    }
}

// The first words of the phrase in QPSK raise a squared line about 3 Hz below the carrier, as
// high as the idle preamble's at the carrier: near the threshold it was taken for a BPSK
// carrier, and the first seconds of text were garbled until the loop found the carrier.
TEST(Band, AQpskSignalFoundBlindKeepsItsFirstWords) {
    for (uint64_t seed : {9, 13}) {
        const std::string got = textOf(BandDecoder::decode(noisyQpsk31(-9.0, seed), {}, tables()));
        EXPECT_LE(EditDistance::between(got, phrase), 1u) << "seed " << seed << ": " << got;
    }
}

// Chains started at three phases of the symbol decode the same text once their clocks have
// settled; near the threshold the one whose first symbols fell cleanest on the grid could still
// garble the first characters, which the other two decoded.
TEST(Band, AToldSignalKeepsTheStartThatTheOtherChainsConfirm) {
    BandDecoder::Settings told;
    told.centre = 1500.3;
    told.mode = {ModulationMode::Bpsk, SymbolRate::Baud63};
    const std::string got =
        textOf(BandDecoder::decode(noisyTransmission(*told.mode, -7.5, 13), told, tables()));
    EXPECT_EQ(got, phrase);
}

// The carrier notch's first look, a short one, places the idle preamble's two tones too coarsely
// to see that they lie one baud apart: near the threshold it took them for steady carriers and
// notched them, and the first characters after the preamble came out garbled.
TEST(Band, AToldSignalsIdleTonesAreNotNotchedAtItsStart) {
    BandDecoder::Settings told;
    told.centre = 1500.3;
    told.mode = {ModulationMode::Bpsk, SymbolRate::Baud63};
    for (uint64_t seed : {1, 33}) {
        const std::string got =
            textOf(BandDecoder::decode(noisyTransmission(*told.mode, -7.0, seed), told, tables()));
        EXPECT_NE(got.find(phrase.substr(0, 9)), std::string::npos)
            << "seed " << seed << ": " << got;
    }
}

// Under poor fading a fast signal's decoder can measure a tone of its idle preamble (half a baud
// off) or a QPSK sideline (a quarter) as its carrier, and a second decoder found together with
// it the carrier itself: the first had displaced the second, its plainer rate line counting
// before where each stood in the signal's spectrum, and printed garbage until its loop found the
// carrier.
TEST(Band, OfTwoDecodersOnAFadedSignalTheOneAtItsCarrierIsKept) {
    struct Case {
        ModeProfile mode;
        double snr;
        uint64_t seed;
    };
    const Case cases[] = {{{ModulationMode::Bpsk, SymbolRate::Baud125}, 19.0, 25},
                          {{ModulationMode::Qpsk, SymbolRate::Baud125}, 17.0, 35},
                          {{ModulationMode::Qpsk, SymbolRate::Baud125}, 17.0, 18}};
    BandDecoder::Settings settings;
    settings.threads = 2;
    for (const Case& row : cases) {
        const std::string got = textOf(BandDecoder::decode(
            noisyTransmission(row.mode, row.snr, row.seed, FadingPreset::find("poor")), settings,
            tables()));
        EXPECT_LE(EditDistance::between(got, phrase), phrase.size() / 6)
            << row.mode.name() << " seed " << row.seed << ": " << got;
    }
}

// Live, no character shows after a signal's text has ended: the noise after the carrier's end,
// which the finder sees only some frames later, ended characters that showed for a moment,
// after the text of a 125-baud signal, and at 62.5 baud as a decoder's own, started on the
// transmitter's steady carrier after the idle postamble. None of them had a final line.
TEST(BandLive, ShowsNoCharacterOfTheNoiseAfterTheCarrierEnds) {
    BandDecoder::Settings settings;
    settings.partial = true;
    settings.threads = 2;
    for (SymbolRate rate : {SymbolRate::Baud63, SymbolRate::Baud125}) {
        for (ModulationMode modulation : {ModulationMode::Bpsk, ModulationMode::Qpsk}) {
            const ModeProfile mode{modulation, rate};
            for (uint64_t seed = 1; seed <= 3; ++seed) {
                const std::vector<TextFragment> lines = BandDecoder::decode(
                    noisyTransmission(mode, 10.0, seed, {}, 2.0, 8.0), settings, tables());
                for (const TextFragment& shown : lines) {
                    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                            [&](const TextFragment& line) {
                                                return !line.partial &&
                                                       line.signal == shown.signal &&
                                                       shown.start <= line.end;
                                            }))
                        << mode.name() << " seed " << seed << ": '" << shown.text << "' at "
                        << static_cast<double>(shown.start) / BandGenerator::sampleRate << " s";
                }
            }
        }
    }
}

// Mean power of the samples from `first` to `last`, and the spread of the power of their 0.1 s
// blocks relative to that mean.
std::pair<double, double> powerAndSwing(const std::vector<int16_t>& samples, std::size_t first,
                                        std::size_t last) {
    constexpr std::size_t block = 1102;
    std::vector<double> blocks;
    for (std::size_t start = first; start + block <= last; start += block) {
        double sum = 0.0;
        for (std::size_t n = start; n < start + block; ++n) {
            sum += static_cast<double>(samples[n]) * samples[n];
        }
        blocks.push_back(sum / block);
    }
    double mean = 0.0;
    for (double value : blocks) {
        mean += value / static_cast<double>(blocks.size());
    }
    double variance = 0.0;
    for (double value : blocks) {
        variance += (value - mean) * (value - mean) / static_cast<double>(blocks.size());
    }
    return {mean, std::sqrt(variance) / mean};
}

TEST(Band, FadesEachSignalAndAddsCarriersWhenAsked) {
    BandGenerator::Plan plan;
    plan.seconds = 40.0;
    BandGenerator::Transmission t;
    t.frequency = 1500.0;
    t.mode = {ModulationMode::Bpsk, SymbolRate::Baud31};
    t.snr = 30.0;
    t.text = std::string(120, 'e');
    plan.transmissions.push_back(t);
    const std::vector<int16_t> steady = BandGenerator::render(plan, tables(), 3);
    plan.fading = FadingPreset::find("poor");
    plan.carriers = {{2200.0, 20.0}};
    const std::vector<int16_t> faded = BandGenerator::render(plan, tables(), 3);
    ASSERT_EQ(faded.size(), steady.size());
    const auto last = static_cast<std::size_t>(plan.transmissions[0].end * 11025.0);
    auto [steadyPower, steadySwing] = powerAndSwing(steady, 11025, last);
    auto [fadedPower, fadedSwing] = powerAndSwing(faded, 11025, last);
    EXPECT_LT(steadySwing, 0.2);
    EXPECT_GT(fadedSwing, 0.6);  // a Rayleigh envelope's power swings by its mean
    // The carrier's power, at 20 dB over the noise in 2500 Hz, adds to the signal's.
    const double noiseIn2500 =
        BandGenerator::noiseRms * BandGenerator::noiseRms * 2500.0 / (11025.0 / 2.0);
    const double carrierPower = 100.0 * noiseIn2500;
    EXPECT_NEAR(10.0 * std::log10((fadedPower - carrierPower) / steadyPower), 0.0, 1.5);
}

TEST(Band, NoiseAlonePrintsNothing) {
    BandGenerator::Plan plan;
    plan.seconds = 60.0;
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 9);
    EXPECT_EQ(decodeToJson(samples, 2), "");
}

}  // namespace

namespace {

// A band of every mode and rate, many signals on the air at once.
std::vector<float> busyBand(int signals, double seconds) {
    const std::vector<ModeProfile> modes = BandGenerator::everyMode();
    BandGenerator::Plan plan = BandGenerator::randomPlan(signals, seconds, 40.0, 300.0, 3000.0,
                                                         60.0, 1.0, -3.0, 20.0, modes, 3);
    return floats(BandGenerator::render(plan, tables(), 4));
}

// The output is a function of the input alone: the same bytes, partial lines and final ones, on
// 1, 3 and 8 threads, fed whole or in random pieces; and the same final lines without the
// partial ones (whose decoders run hop by hop rather than checkpoint by checkpoint).
TEST(BandOutput, IsTheSameWhateverTheThreadsAndTheBlocks) {
    const std::vector<float> samples = busyBand(14, 90.0);
    BandDecoder::Settings settings;
    settings.partial = true;
    settings.threads = 1;
    std::vector<TextFragment> lines = BandDecoder::decode(samples, settings, tables());
    const std::string whole = json(lines, true);
    ASSERT_GT(std::count(whole.begin(), whole.end(), '\n'), 200) << whole;
    std::erase_if(lines, [](const TextFragment& line) { return line.partial; });
    settings.partial = false;
    EXPECT_EQ(json(BandDecoder::decode(samples, settings, tables())), json(lines));
    settings.partial = true;
    for (unsigned threads : {3u, 8u}) {
        settings.threads = threads;
        EXPECT_EQ(json(BandDecoder::decode(samples, settings, tables()), true), whole)
            << threads << " threads";
        std::mt19937 random(threads);
        std::uniform_int_distribution<std::size_t> length(1, 40000);
        BandDecoder decoder(settings, tables());
        lines.clear();
        for (std::size_t start = 0; start < samples.size();) {
            const std::size_t piece = std::min(length(random), samples.size() - start);
            decoder.process(std::span(samples).subspan(start, piece), lines);
            start += piece;
        }
        decoder.finish(lines);
        EXPECT_EQ(json(lines, true), whole) << threads << " threads in random pieces";
    }
}

// Without partial lines the decoders of one signal run ahead of another's while the finder
// watches on: still the same lines, whatever the threads and the blocks; and a decoder let go
// in the middle of the input, its rounds still decoding, leaves cleanly.
TEST(BandOutput, IsTheSameWhateverTheThreadsAndTheBlocksWithoutPartialLines) {
    const std::vector<float> samples = busyBand(14, 90.0);
    BandDecoder::Settings settings;
    settings.threads = 1;
    const std::string whole = json(BandDecoder::decode(samples, settings, tables()));
    ASSERT_GT(std::count(whole.begin(), whole.end(), '\n'), 20) << whole;
    for (unsigned threads : {3u, 8u}) {
        settings.threads = threads;
        EXPECT_EQ(json(BandDecoder::decode(samples, settings, tables())), whole)
            << threads << " threads";
        std::mt19937 random(threads);
        std::uniform_int_distribution<std::size_t> length(1, 40000);
        BandDecoder decoder(settings, tables());
        std::vector<TextFragment> lines;
        for (std::size_t start = 0; start < samples.size();) {
            const std::size_t piece = std::min(length(random), samples.size() - start);
            decoder.process(std::span(samples).subspan(start, piece), lines);
            start += piece;
        }
        decoder.finish(lines);
        EXPECT_EQ(json(lines), whole) << threads << " threads in random pieces";
        BandDecoder leftHalfway(settings, tables());
        leftHalfway.process(std::span(samples).first(samples.size() / 2), lines);
    }
}

// A call at 1000 Hz in `mode` at `snr`, from 2 s on, for the live tests.
BandGenerator::Transmission weakCall(ModeProfile mode, double snr) {
    BandGenerator::Transmission t;
    t.frequency = 1000.0;
    t.mode = mode;
    t.snr = snr;
    t.start = 2.0;
    t.text = "CQ CQ de TALLOW TALLOW pse k\nthe quick brown fox jumps over the lazy dog\n";
    return t;
}

// Decodes one transmission live, a hop at a time, until a line shows; returns the lines and
// the seconds after the transmission's start at which the first showed.
double firstShown(const BandGenerator::Transmission& t, double seconds, unsigned seed,
                  std::vector<TextFragment>& lines) {
    BandGenerator::Plan plan;
    plan.seconds = seconds;
    plan.transmissions.push_back(t);
    const std::vector<float> samples = floats(BandGenerator::render(plan, tables(), seed));
    BandDecoder::Settings settings;
    settings.partial = true;
    settings.threads = 1;
    BandDecoder decoder(settings, tables());
    for (std::size_t start = 0; start < samples.size(); start += BandFinder::hop) {
        const std::size_t length = std::min<std::size_t>(BandFinder::hop, samples.size() - start);
        decoder.process(std::span(samples).subspan(start, length), lines);
        if (!lines.empty()) {
            return static_cast<double>(start + length) / BandFinder::sampleRate - t.start;
        }
    }
    return seconds;
}

// Live, a strong signal's text is shown soon after its carrier starts: once its line at its
// baud stands clear (after 1.5 s at 31.25 baud, 0.75 s at the faster rates), not after the
// 2.5 s a weak signal is heard before it is measured, nor 22 symbols after a character's end,
// when the QPSK chains deliver it. Every signal's text is shown from its first character, not
// that of a chain of another mode while its mode is open.
TEST(BandLive, ShowsAStrongSignalsFirstCharacterSoonAfterItsOnset) {
    struct Case {
        ModeProfile mode;
        double within;  // s after the carrier's onset
    };
    const Case cases[] = {{{ModulationMode::Bpsk, SymbolRate::Baud31}, 1.7},
                          {{ModulationMode::Qpsk, SymbolRate::Baud31}, 1.7},
                          {{ModulationMode::Bpsk, SymbolRate::Baud63}, 0.8},
                          {{ModulationMode::Qpsk, SymbolRate::Baud63}, 0.8},
                          {{ModulationMode::Bpsk, SymbolRate::Baud125}, 0.8},
                          {{ModulationMode::Qpsk, SymbolRate::Baud125}, 1.4}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode.name());
        BandGenerator::Transmission t;
        t.frequency = 1234.6;
        t.mode = row.mode;
        t.snr = 20.0;
        t.start = 2.0;
        t.text = "CQ CQ de TALLOW pse k\n";
        std::vector<TextFragment> lines;
        const double shown = firstShown(t, 10.0, 1, lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(shown, row.within);
        EXPECT_EQ(lines.front().text.substr(0, 1), "C");
        EXPECT_EQ(lines.front().mode, row.mode);
    }
}

// Live, a weak signal whose line at its baud does not stand clear has its mode chosen only
// after 375 symbols (6 s at 62.5 baud, 3 s at 125); its text is shown as soon as its steps fit
// a mode's code beyond doubt, or well enough where some sign of the line shows, not at that
// choice (nor at the carrier's end, for a transmission shorter than that).
TEST(BandLive, ShowsAWeakSignalsTextBeforeItsModeIsChosen) {
    struct Case {
        ModeProfile mode;
        double snr;
        unsigned seed;
        double within;  // s after the carrier's onset
    };
    // BPSK125 at -8 dB: 5.2 s when only a fit beyond doubt showed it, at the carrier's end.
    const Case cases[] = {{{ModulationMode::Bpsk, SymbolRate::Baud63}, -10.0, 2, 3.0},
                          {{ModulationMode::Bpsk, SymbolRate::Baud125}, -8.0, 3, 3.3}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode.name());
        std::vector<TextFragment> lines;
        const double shown = firstShown(weakCall(row.mode, row.snr), 12.0, row.seed, lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(shown, row.within);
        EXPECT_EQ(lines.front().mode, row.mode);
    }
}

// Live, a weak signal measured only after 2.5 s of its carrier shows its text from an early
// measure after 1.5 s, within 2 s of its onset at 31.25 baud, from its first character; the
// lines kept are those of the decoder's own measure.
TEST(BandLive, ShowsAWeakSignalsFirstCharacterWithinTwoSecondsOfItsOnset) {
    struct Case {
        ModeProfile mode;
        double snr;
        unsigned seed;
    };
    // 4.7 s at 31.25 baud and 2.6 s at 125 while only the measure after 2.5 s showed text.
    const Case cases[] = {{{ModulationMode::Bpsk, SymbolRate::Baud31}, -10.0, 2},
                          {{ModulationMode::Qpsk, SymbolRate::Baud31}, -8.0, 1},
                          {{ModulationMode::Bpsk, SymbolRate::Baud125}, -4.0, 1}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode.name());
        std::vector<TextFragment> lines;
        const double shown = firstShown(weakCall(row.mode, row.snr), 12.0, row.seed, lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(shown, 2.0);
        EXPECT_EQ(lines.front().text.substr(0, 1), "C");
    }
}

// Samples that are not finite count as silence: the signals around them decoded as without
// them, and every SNR a number.
TEST(BandOutput, ReadsSamplesThatAreNotFiniteAsZero) {
    const std::vector<float> samples = busyBand(3, 20.0);
    BandDecoder::Settings settings;
    settings.threads = 3;
    const float spoilers[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    std::vector<float> spoiled = samples;
    std::vector<float> zeroed = samples;
    for (std::size_t k = 0; k < 3000; ++k) {
        spoiled[80000 + k] = spoilers[k % 3];
        zeroed[80000 + k] = 0.0f;
    }
    BandDecoder decoder(settings, tables());
    std::vector<TextFragment> lines;
    decoder.process(spoiled, lines);
    decoder.finish(lines);
    EXPECT_EQ(decoder.nonFiniteSamples(), 3000);
    EXPECT_EQ(json(lines), json(BandDecoder::decode(zeroed, settings, tables())));
    EXPECT_NE(json(lines), "");
    EXPECT_EQ(json(lines).find("nan"), std::string::npos);
}

// A transmitter whose distortion puts its second and third harmonics 25 dB below its carrier:
// the third of a BPSK signal carries the text again, the second a steady line. Neither is a
// signal of its own.
TEST(Band, HarmonicsOfADistortedTransmitterAreNoSignals) {
    BandGenerator::Plan plan;
    plan.seconds = 30.0;
    BandGenerator::Transmission t;
    t.frequency = 600.3;
    t.mode = {ModulationMode::Bpsk, SymbolRate::Baud31};
    t.snr = 25.0;
    t.start = 2.0;
    t.text = "CQ CQ de DISTORTED pse k\nmy amplifier runs hot today\n";
    plan.transmissions.push_back(t);
    std::vector<int16_t> clean = BandGenerator::render(plan, tables(), 21);
    const double peak = *std::max_element(clean.begin(), clean.end());
    // y = x + a x^2 + b x^3 on the normalised waveform: a cosine of amplitude 1 gets a second
    // harmonic of a / 2 and a third of b / 4, both 25 dB (0.056) down.
    constexpr double down = 0.0562;
    std::vector<float> distorted;
    for (int16_t sample : clean) {
        const double x = sample / peak;
        distorted.push_back(
            static_cast<float>(peak * (x + 2.0 * down * x * x + 4.0 * down * x * x * x)));
    }
    BandDecoder::Settings settings;
    settings.threads = 2;
    BandDecoder decoder(settings, tables());
    std::vector<TextFragment> lines;
    decoder.process(distorted, lines);
    decoder.finish(lines);
    const std::string decoded = json(lines);
    const BandScore score(BandGenerator::truth(plan), decoded);
    expectEverySignalBack(score);
    EXPECT_EQ(decoder.signalsFound(), 1) << decoded;
}

// Every mode and rate sent alone at a moderate SNR, short texts and long: found, in its own
// mode and rate, its text back. Short transmissions at the fast rates last less
// than a second (and the file may end with them); binary bytes in QPSK decode mostly as rare
// codes, which a decision by the text alone takes for the other sense of QPSK.
TEST(Band, EveryModeTellsItsRateAndModeBlind) {
    std::string bytes;
    for (int value = 128; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    struct Case {
        const char* text;
        double start;    // s
        double seconds;  // of the band; 0: it ends with the transmission
    };
    const Case cases[] = {{"hello", 1.0, 0.0},
                          {"CQ CQ de test", 1.0, 0.0},
                          {"CQ CQ de TALLOW pse k\nThe quick brown fox 0123456789.\n", 2.0, 0.0}};
    for (const ModeProfile& mode : BandGenerator::everyMode()) {
        for (const Case& row : cases) {
            SCOPED_TRACE(mode.name() + " " + row.text);
            BandGenerator::Plan plan;
            plan.seconds = row.seconds;
            BandGenerator::Transmission t;
            t.frequency = 1234.6;
            t.mode = mode;
            t.snr = 3.0;
            t.start = row.start;
            t.text = row.text;
            plan.transmissions.push_back(t);
            if (plan.seconds == 0.0) {
                plan.seconds = 60.0;  // cut to the transmission's end below
            }
            std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 3);
            if (row.seconds == 0.0) {
                samples.resize(static_cast<std::size_t>(plan.transmissions.front().end *
                                                        BandFinder::sampleRate));
            }
            const std::string json = decodeToJson(samples, 2);
            const BandScore score(BandGenerator::truth(plan), json);
            ASSERT_EQ(score.rows().size(), 1u);
            const BandScore::Row& found = score.rows().front();
            EXPECT_TRUE(found.found && found.modeRight) << score.report() << json;
            // The text within, but for its last character, which the end of the input or of
            // the carrier may take.
            const std::string sent(row.text);
            const std::string line = sent.substr(0, sent.find('\n'));
            EXPECT_NE(json.find(line.substr(0, line.size() - 1)), std::string::npos) << json;
        }
    }
    BandGenerator::Plan plan;
    plan.seconds = 40.0;
    BandGenerator::Transmission binary;
    binary.mode = {ModulationMode::Qpsk, SymbolRate::Baud63};
    binary.snr = 10.0;
    binary.start = 1.0;
    binary.text = bytes;
    plan.transmissions.push_back(binary);
    const std::string json = decodeToJson(BandGenerator::render(plan, tables(), 4), 2);
    EXPECT_NE(json.find("\"mode\":\"QPSK63\""), std::string::npos) << json;
    EXPECT_EQ(json.find("QPSK63R"), std::string::npos) << json;
}

// Input that holds no signal of the family, or none in the band watched, prints nothing: the
// rounding noise of digital silence, a DC offset, a constant full-scale input, noise a few
// tens to hundreds of hertz wide (whose envelope has no line at any baud and whose phase steps
// fit no mode's code), and a clean transmission just below the band watched, whose skirt,
// spurs and images lie inside it.
TEST(Band, NothingButSignalsOfTheFamilyInTheBandIsPrinted) {
    constexpr std::size_t length = 30 * 11025;
    std::mt19937 random(5);
    auto rounding = [&] {
        std::vector<int16_t> samples(length);
        std::uniform_int_distribution<int> lsb(-1, 1);
        for (int16_t& sample : samples) {
            sample = static_cast<int16_t>(lsb(random));
        }
        return samples;
    };
    // Complex white noise through two moving sums of `width` Hz, moved up to 1500 Hz, with a
    // little white noise under it.
    auto narrowband = [&](double width) {
        const auto sum = static_cast<std::size_t>(11025.0 / width);
        std::normal_distribution<double> gaussian(0.0, 1.0);
        std::vector<std::complex<double>> white(length + 2 * sum);
        for (auto& value : white) {
            value = {gaussian(random), gaussian(random)};
        }
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::complex<double>> smoothed(white.size() - sum);
            std::complex<double> running{};
            for (std::size_t n = 0; n < white.size(); ++n) {
                running += white[n] - (n >= sum ? white[n - sum] : 0.0);
                if (n >= sum) {
                    smoothed[n - sum] = running / std::sqrt(static_cast<double>(sum));
                }
            }
            white = std::move(smoothed);
        }
        std::vector<int16_t> samples(length);
        const double turn = 2.0 * std::numbers::pi * 1500.0 / 11025.0;
        for (std::size_t n = 0; n < length; ++n) {
            const double tone = (white[n] * std::polar(1.0, turn * static_cast<double>(n))).real();
            samples[n] = static_cast<int16_t>(std::lround(3000.0 * tone + 30.0 * gaussian(random)));
        }
        return samples;
    };
    auto constant = [&](int16_t value) { return std::vector<int16_t>(length, value); };
    auto belowTheBand = [&] {
        Transmitter transmitter({ModulationMode::Bpsk, SymbolRate::Baud31}, 1000);
        tables().applyTo(transmitter);
        struct Collect {
            void write(int16_t sample) { samples.push_back(sample); }
            std::vector<int16_t> samples;
        } clean;
        clean.samples.assign(22050, 0);
        transmitter.sendFrame("CQ CQ de test one two three", clean);
        std::vector<int16_t> samples = rounding();
        for (std::size_t n = 0; n < clean.samples.size(); ++n) {
            samples[n] = static_cast<int16_t>(samples[n] + clean.samples[n] / 2);
        }
        return samples;
    };
    BandDecoder::Settings above;
    above.lowest = 1000.0;
    above.highest = 2000.0;
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        BandDecoder::Settings settings;
    };
    const Case cases[] = {
        {"rounding noise", rounding(), {}},
        {"DC offset", constant(3000), {}},
        {"full scale", constant(32767), {}},
        {"noise 31 Hz wide", narrowband(31.0), {}},
        {"noise 62 Hz wide", narrowband(62.0), {}},
        {"noise 125 Hz wide", narrowband(125.0), {}},
        {"noise 250 Hz wide", narrowband(250.0), {}},
        {"a signal at 999.9 Hz, the band 1000-2000 Hz", belowTheBand(), above},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(decodeToJson(row.samples, 2, row.settings), "") << row.name;
    }
}

// Under slow fading the finder lost a carrier in a fade shortly before its end, and the
// characters sent after it came back were lost: of 24 transmissions told under good fading at
// +6 dB, BPSK31 lost "89 k" or more in 3, BPSK63 in 3, QPSK63 in 2, all of them in seeds 12 to
// 19 (taken here). A carrier that sank out of the finder's frames is waited for longer: 0, 2
// and 0 now.
TEST(Band, ACarrierFadingOutBeforeItsEndKeepsItsLastCharacters) {
    const std::string last = "89 k";
    std::size_t lost = 0;
    for (const ModeProfile mode : {ModeProfile{ModulationMode::Bpsk, SymbolRate::Baud31},
                                   ModeProfile{ModulationMode::Bpsk, SymbolRate::Baud63},
                                   ModeProfile{ModulationMode::Qpsk, SymbolRate::Baud63}}) {
        BandDecoder::Settings told;
        told.centre = 1500.3;
        told.mode = mode;
        for (uint64_t seed = 12; seed <= 19; ++seed) {
            const std::string got = textOf(BandDecoder::decode(
                noisyTransmission(mode, 6.0, seed, FadingPreset::find("good")), told, tables()));
            lost += got.find(last) == std::string::npos ? 1 : 0;
        }
    }
    EXPECT_LE(lost, 3u);
}

}  // namespace

// The finder sees a weak carrier's end a few symbols before its text's end, where it turns to
// idle reversals. Told, the last character stays.
TEST(Band, AWeakToldCarrierKeepsItsLastCharacter) {
    BandDecoder::Settings told;
    told.centre = 1500.3;
    told.mode = {ModulationMode::Bpsk, SymbolRate::Baud31};
    const std::string got =
        textOf(BandDecoder::decode(noisyTransmission(*told.mode, -12.0, 30), told, tables()));
    EXPECT_NE(got.find("0123456789 k"), std::string::npos) << got;
}

// At 62.5 and 125 baud a transmitter may end its frame with a second of steady carrier, cut
// off abruptly, and the recording with the silence after it. The power in the finder's frames
// may sink before the cut as a fading carrier's does (here at 125 baud): waited for past the
// input's end, the carrier was ended there, beyond where the decoder looks for its true end,
// and the filters' ringing at the cut came out as a character after the text ("ke").
TEST(Band, AFrameEndingInASteadyCarrierCutOffEndsWithItsText) {
    for (SymbolRate rate : {SymbolRate::Baud63, SymbolRate::Baud125}) {
        EncodeSettings settings;
        settings.mode = {ModulationMode::Bpsk, rate};
        settings.centre = 1500.0;
        settings.tail = static_cast<int>(settings.mode.baud());
        settings.alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
        WaveformEncoder encoder(settings, tables());
        SampleCollector sent;
        encoder.encode(phrase, sent);
        // Without the last symbol, which fades the carrier out.
        const auto cut = sent.samples.size() -
                         static_cast<std::size_t>(std::ceil(settings.mode.samplesPerSymbol()));
        std::vector<float> input(BandGenerator::sampleRate);
        input.insert(input.end(), sent.samples.begin(),
                     sent.samples.begin() + static_cast<std::ptrdiff_t>(cut));
        input.resize(input.size() + 2 * BandGenerator::sampleRate);
        const std::string got = textOf(BandDecoder::decode(input, {}, tables()));
        EXPECT_EQ(got, phrase) << settings.mode.name();
    }
}

// Live, the final line of a clean 125-baud frame leaves soon after the carrier's end. The idle
// reversals after the text lie outside the finder's window at that rate, so the carrier was
// missed there and came back for the steady tail, and its end looked like a fade: the finder
// waited 2.2 s for it to return, and the final line left 2.4 s after the end.
TEST(BandLive, EndsACleanFastFrameWithoutWaitingForAFade) {
    constexpr double within = 1.2;  // s after the carrier's end, in input
    for (ModulationMode modulation : {ModulationMode::Bpsk, ModulationMode::Qpsk}) {
        EncodeSettings settings;
        settings.mode = {modulation, SymbolRate::Baud125};
        settings.centre = 1500.0;
        settings.alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
        WaveformEncoder encoder(settings, tables());
        SampleCollector sent;
        encoder.encode(phrase, sent);
        std::vector<float> input(BandGenerator::sampleRate);
        input.insert(input.end(), sent.samples.begin(), sent.samples.end());
        const std::size_t end = input.size();
        input.resize(end + 4 * BandGenerator::sampleRate);
        BandDecoder::Settings live;
        live.partial = true;
        live.threads = 1;
        BandDecoder decoder(live, tables());
        std::vector<TextFragment> lines;
        std::size_t fed = 0;
        while (fed < input.size() &&
               std::none_of(lines.begin(), lines.end(),
                            [](const TextFragment& l) { return !l.partial; })) {
            const std::size_t length = std::min<std::size_t>(BandFinder::hop, input.size() - fed);
            decoder.process(std::span(input).subspan(fed, length), lines);
            fed += length;
        }
        EXPECT_LE(static_cast<double>(fed) - static_cast<double>(end),
                  within * BandGenerator::sampleRate)
            << settings.mode.name();
    }
}

/*
 * Turns a text into the samples of one frame and hands them to a sink in blocks. The transmitter
 * works at the centre's whole hertz; pass() sends each block straight on, or through the gain, the
 * optional shifter and the rounding. A fractional centre sends the frame twice: headroom()
 * measures it on a transmitter of its own, then encode() sends it with the gain that follows.
 */
#include "band/WaveformEncoder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t blockSize = 8192;  // samples handed on at a time

// Rounding down leaves a remainder of at least 0 and below 1 for the shifter to add: 1000.4 gives
// 1000 here and 0.4 there.
int16_t wholeCentre(double centre) {
    return static_cast<int16_t>(std::floor(centre));
}

// The settings, once checked.
const EncodeSettings& checked(const EncodeSettings& settings) {
    // Runs in the initialiser list ahead of the transmitter, so settings that check() rejects
    // never reach it.
    settings.check();
    return settings;
}

}  // namespace

struct WaveformEncoder::BlockWriter {
    void write(int16_t sample) {
        owner.block.push_back(sample);
        if (owner.block.size() == blockSize) {
            owner.pass(sink);
        }
    }
    WaveformEncoder& owner;
    SampleSink& sink;
};

struct WaveformEncoder::PeakMeter {
    void write(int16_t sample) {
        block.push_back(sample);
        if (block.size() == blockSize) {
            measure();
        }
    }
    void measure() {
        shifter.process(block, shifted);
        for (double value : shifted) {
            peak = std::max(peak, std::abs(value));
        }
        shifted.clear();
        block.clear();
    }
    FrequencyShifter shifter;
    std::vector<double> block;
    std::vector<double> shifted;
    double peak = 0.0;
};

WaveformEncoder::WaveformEncoder(const EncodeSettings& settings, const AlphabetTables& tables)
    : settings(checked(settings)),
      transmitter(settings.mode, wholeCentre(settings.centre)),
      gain(std::pow(10.0, -settings.level / 20.0)),
      tables(tables) {
    tables.applyTo(transmitter);
    double fraction = settings.centre - std::floor(settings.centre);
    if (fraction != 0.0) {
        shifter.emplace(fraction, ModeProfile::sampleRate);
    }
    block.reserve(blockSize);
}

Transmitter::Framing WaveformEncoder::framing() const {
    Transmitter::Framing framing;
    framing.leading = settings.preamble;
    framing.trailing = settings.postamble;
    framing.tail = settings.tail;
    return framing;
}

double WaveformEncoder::headroom(std::string_view text) const {
    Transmitter probe(settings.mode, wholeCentre(settings.centre));
    tables.applyTo(probe);
    const double fraction = settings.centre - std::floor(settings.centre);
    PeakMeter meter{FrequencyShifter(fraction, ModeProfile::sampleRate), {}, {}};
    probe.sendFrame(text, framing(), meter);
    // This call takes the last, partly filled block; the one after finish() finds block empty and
    // covers what finish() added to shifted.
    meter.measure();
    meter.shifter.finish(meter.shifted);
    meter.measure();
    constexpr double fullScale = 32767.0;
    // A peak of 40000 gives 32767 / 40000, about 0.82; a frame that already fits is not raised.
    return meter.peak > fullScale ? fullScale / meter.peak : 1.0;
}

SampleReport WaveformEncoder::encode(std::string_view text, SampleSink& sink) {
    report = {};
    if (shifter) {
        // Worked out afresh from the level, so that repeated calls do not compound the reduction:
        // 6 dB and a headroom of 0.82 give 0.50 * 0.82 = 0.41.
        gain = std::pow(10.0, -settings.level / 20.0) * headroom(text);
    }
    BlockWriter writer{*this, sink};
    transmitter.sendFrame(text, framing(), writer);
    // BlockWriter passes on full blocks only; the rest of the frame must go through before
    // finish() ends the shifter's output.
    pass(sink);
    if (shifter) {
        shifter->finish(shifted);
        writeRounded(sink);
    }
    report.clipped = clipper.clippedCount();
    return report;
}

void WaveformEncoder::pass(SampleSink& sink) {
    if (!shifter && settings.level == 0.0) {
        sink.write(block);
        report.samples += block.size();
    } else {
        scaled.clear();
        for (int16_t sample : block) {
            scaled.push_back(sample * gain);
        }
        if (shifter) {
            shifter->process(scaled, shifted);
        } else {
            shifted.insert(shifted.end(), scaled.begin(), scaled.end());
        }
        writeRounded(sink);
    }
    block.clear();
}

void WaveformEncoder::writeRounded(SampleSink& sink) {
    rounded.clear();
    for (double value : shifted) {
        rounded.push_back(clipper.toInt16(value));
    }
    shifted.clear();
    sink.write(rounded);
    report.samples += rounded.size();
}

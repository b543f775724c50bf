#include "band/WaveformEncoder.h"

#include <cmath>

namespace {

constexpr size_t blockSize = 8192;  // samples handed on at a time

int16_t wholeCentre(double centre) {
    return static_cast<int16_t>(std::floor(centre));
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

WaveformEncoder::WaveformEncoder(const EncodeSettings& settings, const AlphabetTables& tables)
    : settings(settings),
      transmitter(settings.mode, wholeCentre(settings.centre)),
      gain(std::pow(10.0, -settings.level / 20.0)) {
    tables.applyTo(transmitter);
    double fraction = settings.centre - std::floor(settings.centre);
    if (fraction != 0.0) {
        shifter.emplace(fraction, ModeProfile::sampleRate);
    }
    block.reserve(blockSize);
}

SampleReport WaveformEncoder::encode(std::string_view text, SampleSink& sink) {
    report = {};
    BlockWriter writer{*this, sink};
    Transmitter::Framing framing;
    framing.leading = settings.preamble;
    framing.trailing = settings.postamble;
    framing.tail = settings.tail;
    transmitter.sendFrame(text, framing, writer);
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

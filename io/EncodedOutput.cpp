/*
 * Turns the encoder's settings into a SampleSink that writes text, raw PCM or audio. kindFor picks
 * the format, and open builds the matching sink, wrapping it in a resampling one when a raw or
 * audio output needs another rate. Samples then flow through write, and close must follow the last
 * write, since it flushes what is still held and completes the file.
 */
#include "io/EncodedOutput.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "io/AudioWriter.h"
#include "io/FileStream.h"
#include "io/Resampler.h"
#include "io/SampleClipper.h"
#include "io/TextSampleWriter.h"

namespace {

class TextOutput : public SampleSink {
  public:
    explicit TextOutput(const std::string& path)
        : stream(FileStream::openForWriting(path)), writer(stream.get()) {}
    void write(std::span<const int16_t> samples) override {
        writer.write(samples);
        written += samples.size();
    }
    void close() override {
        // The writer's pending text has to reach the stream before the stream is closed.
        writer.flush();
        stream.close();
    }
    uint64_t samplesWritten() const override { return written; }

  private:
    FileStream stream;
    // Declared after stream because it is constructed from stream.get().
    TextSampleWriter writer;
    uint64_t written = 0;
};

class RawOutput : public SampleSink {
  public:
    explicit RawOutput(const std::string& path)
        : stream(FileStream::openBinaryForWriting(path, "raw PCM")) {}
    void write(std::span<const int16_t> samples) override {
        bytes.clear();
        for (int16_t sample : samples) {
            // Going through uint16_t gives the two's complement bits: -2 becomes 0xFFFE and is
            // stored as FE FF.
            auto value = static_cast<uint16_t>(sample);
            bytes.push_back(static_cast<unsigned char>(value & 0xFF));
            bytes.push_back(static_cast<unsigned char>(value >> 8));
        }
        // An empty block skips fwrite, so a null data pointer is not passed to it.
        if (!bytes.empty() &&
            std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size()) {
            throw std::runtime_error("cannot write to " + stream.path());
        }
        written += samples.size();
    }
    void close() override { stream.close(); }
    uint64_t samplesWritten() const override { return written; }

  private:
    FileStream stream;
    uint64_t written = 0;
    std::vector<unsigned char> bytes;  // little-endian, whatever the machine
};

class AudioOutput : public SampleSink {
  public:
    // The rate only labels the file here; the samples must already arrive at that rate.
    AudioOutput(const std::string& path, int rate) : audio(path, rate) {}
    void write(std::span<const int16_t> samples) override {
        audio.write(samples);
        written += samples.size();
    }
    void close() override { audio.close(); }
    uint64_t samplesWritten() const override { return written; }

  private:
    AudioWriter audio;
    uint64_t written = 0;
};

// Converts waveform samples to another rate for the output it wraps.
class ResampledOutput : public SampleSink {
  public:
    ResampledOutput(std::unique_ptr<SampleSink> output, int rate)
        : output(std::move(output)), resampler(ModeProfile::sampleRate, rate) {}
    void write(std::span<const int16_t> samples) override {
        resampler.process(std::vector<double>(samples.begin(), samples.end()), resampled);
        writeResampled();
    }
    // The resampler's tail must be written before the wrapped output closes, or the end of the
    // signal would be missing.
    void close() override {
        resampler.finish(resampled);
        writeResampled();
        output->close();
    }
    // Counts samples after conversion: one second of input, 11025 samples, comes out as about
    // 22050 at a rate of 22050 Hz.
    uint64_t samplesWritten() const override { return output->samplesWritten(); }
    uint64_t samplesClipped() const override { return clipper.clippedCount(); }

  private:
    // Rounds the converted samples and passes them on. Resampling can overshoot the 16-bit range,
    // hence the clipper. Emptying resampled keeps these samples from being written again with the
    // next block.
    void writeResampled() {
        rounded.clear();
        for (double value : resampled) {
            rounded.push_back(clipper.toInt16(value));
        }
        resampled.clear();
        output->write(rounded);
    }

    std::unique_ptr<SampleSink> output;
    Resampler resampler;
    SampleClipper clipper;
    std::vector<double> resampled;
    std::vector<int16_t> rounded;
};

// Unlike a plain search for the last dot, this keeps the dot ("take.WAV" gives ".wav") and finds
// no extension in a name such as ".wav".
std::string lowercaseExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

EncodedOutput::Kind EncodedOutput::kindFor(const EncodeSettings& settings) {
    // The raw setting beats the file name, so "take.wav" with raw set holds bare PCM without a
    // header.
    if (settings.raw) {
        return Kind::Raw;
    }
    const std::string extension = lowercaseExtension(settings.output);
    if (settings.output == "-" || extension.empty() || extension == ".txt") {
        return Kind::Text;
    }
    return Kind::Audio;
}

std::unique_ptr<SampleSink> EncodedOutput::open(const EncodeSettings& settings) {
    const Kind kind = kindFor(settings);
    // Text returns before the rate is looked at, so it stays at the waveform's own rate.
    if (kind == Kind::Text) {
        return std::make_unique<TextOutput>(settings.output);
    }
    std::unique_ptr<SampleSink> output;
    if (kind == Kind::Raw) {
        output = std::make_unique<RawOutput>(settings.output);
    } else {
        output = std::make_unique<AudioOutput>(settings.output, settings.rate);
    }
    if (settings.rate == ModeProfile::sampleRate) {
        return output;
    }
    return std::make_unique<ResampledOutput>(std::move(output), settings.rate);
}

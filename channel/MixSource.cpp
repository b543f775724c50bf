/*
 * Streams a second recording into a caller's buffer, scaled and added to what is there. The
 * constructor picks one of two routes, text or audio, and refill() draws a block from it into
 * `pending`, which addTo() uses up before asking for more. meanPower() runs a separate MixSource
 * over the file, so measuring does not move the position of one in use.
 */
#include "channel/MixSource.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr size_t blockSize = 8192;  // samples read at a time

// A file libsndfile opens is audio; anything else is read as waveform text.
std::unique_ptr<AudioReader> openAudio(const std::string& path) {
    try {
        return std::make_unique<AudioReader>(path);
    } catch (const AudioReader::RateRefused&) {
        // Passed on so that a refused rate reaches the caller instead of the file being tried as
        // text.
        throw;
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

}  // namespace

MixSource::MixSource(const std::string& path) : path(path), audio(openAudio(path)) {
    if (audio == nullptr) {
        text.emplace(FileStream::openForReading(path));
        textReader.emplace(text->get(), path);
    } else if (audio->sampleRate() != TextSampleReader::sampleRate) {
        resampler = std::make_unique<Resampler>(audio->sampleRate(), TextSampleReader::sampleRate);
    }
}

double MixSource::meanPower(const std::string& path) {
    MixSource source(path);
    std::vector<double> block(blockSize);
    double sum = 0.0;
    uint64_t before;
    do {
        before = source.delivered;
        // addTo() adds to the block, so the previous samples must be cleared first.
        std::fill(block.begin(), block.end(), 0.0);
        source.addTo(block, 1.0);
        for (double sample : block) {
            sum += sample * sample;
        }
    } while (source.delivered - before == block.size());
    // A block delivered short marks the end of the file; an empty file has power 0.
    return source.delivered > 0 ? sum / static_cast<double>(source.delivered) : 0.0;
}

void MixSource::addTo(std::span<double> samples, double scale) {
    size_t done = 0;
    while (done < samples.size()) {
        if (used == pending.size()) {
            if (ended) {
                return;
            }
            refill(samples.size() - done);
        }
        size_t take = std::min(samples.size() - done, pending.size() - used);
        for (size_t i = 0; i < take; ++i) {
            samples[done + i] += scale * pending[used + i];
        }
        done += take;
        used += take;
        delivered += take;
    }
}

void MixSource::refill(size_t wanted) {
    pending.clear();
    used = 0;
    if (textReader) {
        std::vector<int16_t> block(std::max(wanted, blockSize));
        size_t count = textReader->read(block);
        pending.assign(block.begin(), block.begin() + static_cast<ptrdiff_t>(count));
        ended = count < block.size();
        return;
    }
    std::vector<double> block;
    audio->read(block, std::max(wanted, blockSize));
    if (resampler) {
        resampler->convertBlock(block, pending);
    } else {
        pending = block;
    }
    // The end is judged by what was read, not by the resampler's output: a block that converts to
    // nothing only makes addTo() refill again.
    ended = block.empty();
}

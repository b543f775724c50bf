/*
 * Converts one channel of doubles through a libsoxr converter that keeps its state from block to
 * block. process and finish both append through run, and convertBlock chooses between them by
 * whether the block is empty.
 */
#include "io/Resampler.h"

#include <stdexcept>
#include <string>

namespace {

constexpr size_t flushChunk = 4096;  // output samples asked for per call while draining

}  // namespace

Resampler::Resampler(double inputRate, double outputRate) : ratio(outputRate / inputRate) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    converter = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) {
        throw std::runtime_error(std::string("cannot set up the resampler: ") + error);
    }
}

Resampler::~Resampler() {
    soxr_delete(converter);
}

void Resampler::process(std::span<const double> input, std::vector<double>& output) {
    // An empty span may have a null data pointer, which run would take as the end of the stream.
    if (!input.empty()) {
        run(input.data(), input.size(), output);
    }
}

void Resampler::finish(std::vector<double>& output) {
    // Nothing here resets the converter afterwards, so one object serves one stream.
    run(nullptr, 0, output);
}

void Resampler::run(const double* input, size_t length, std::vector<double>& output) {
    // A null input tells libsoxr the stream has ended; it is then drained until it gives nothing.
    size_t consumed = 0;
    while (true) {
        // The expected output and 64 to spare: 1000 samples at a ratio of 0.5 get room for 564. If
        // that is too little, the loop goes round again with the input left over.
        size_t room = input != nullptr
                          ? static_cast<size_t>(static_cast<double>(length - consumed) * ratio) + 64
                          : flushChunk;
        size_t start = output.size();
        output.resize(start + room);
        size_t used = 0;
        size_t produced = 0;
        soxr_error_t error =
            soxr_process(converter, input != nullptr ? input + consumed : nullptr,
                         length - consumed, &used, output.data() + start, room, &produced);
        if (error != nullptr) {
            throw std::runtime_error(std::string("resampling failed: ") + error);
        }
        // Cut back to what was produced, so that the next samples follow without a gap.
        output.resize(start + produced);
        consumed += used;
        // Output the converter still holds when the input is used up comes with a later call or
        // with the draining.
        bool inputDone = input != nullptr ? consumed == length : produced == 0;
        if (inputDone) {
            return;
        }
    }
}

void Resampler::convertBlock(std::span<const double> input, std::vector<double>& output) {
    output.clear();
    if (input.empty()) {
        finish(output);
    } else {
        process(input, output);
    }
}

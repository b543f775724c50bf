/*
 * Rounds and limits each block into a reused buffer, passes it to the text writer and keeps the
 * counts that report returns.
 */
#include "io/ClippingTextWriter.h"

ClippingTextWriter::ClippingTextWriter(std::FILE* stream) : writer(stream) {}

void ClippingTextWriter::write(std::span<const double> values) {
    samples.clear();
    for (double value : values) {
        samples.push_back(clipper.toInt16(value));
    }
    writer.write(samples);
    written += samples.size();
}

void ClippingTextWriter::flush() {
    writer.flush();
}

SampleReport ClippingTextWriter::report() const {
    return {written, clipper.clippedCount()};
}

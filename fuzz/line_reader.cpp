// The waveform text path: LineReader cuts arbitrary bytes into line pieces, each of which is
// one sample by the decimal rule, and WaveformReader, the fast reader of the receiver, must
// give exactly those samples. The first input byte sets the block size, so that short blocks
// make both readers refill (and carry a tail over) often.

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "driver/LineReader.h"
#include "driver/SampleWriter.h"
#include "driver/TextNumbers.h"
#include "driver/WaveformReader.h"

using fuzzsupport::require;

namespace {

// Opens the bytes as a read-only stream; the caller closes it.
std::FILE* openText(std::vector<char>& text) {
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    require(file != nullptr);
    return file;
}

std::vector<std::string> readPieces(std::vector<char>& text, size_t blockSize) {
    std::FILE* file = openText(text);
    LineReader reader(file, blockSize);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next(piece)) {
        pieces.emplace_back(piece);
    }
    std::fclose(file);
    return pieces;
}

std::vector<int16_t> readSamples(std::vector<char>& text, size_t blockSize) {
    std::FILE* file = openText(text);
    WaveformReader reader(file, blockSize);
    std::vector<int16_t> samples;
    int16_t sample = 0;
    while (reader.next(sample)) {
        samples.push_back(sample);
    }
    std::fclose(file);
    return samples;
}

void checkPiece(std::string_view piece, bool last) {
    require(!piece.empty() && piece.size() <= LineReader::maxPiece);
    size_t lineFeed = piece.find('\n');
    require(lineFeed == std::string_view::npos || lineFeed == piece.size() - 1);
    // Only a full-length piece or the last one may end without a line feed.
    require(lineFeed != std::string_view::npos || piece.size() == LineReader::maxPiece || last);
}

// A sample is written as "%d\n" and reads back as the same sample.
void checkSampleLine(int16_t sample) {
    char line[SampleWriter::formatSpace];
    size_t length = SampleWriter::format(sample, line);
    char expected[SampleWriter::formatSpace];
    char* digitsEnd = std::to_chars(expected, expected + sizeof expected, sample).ptr;
    *digitsEnd = '\n';
    require(std::string_view(line, length) ==
            std::string_view(expected, static_cast<size_t>(digitsEnd - expected) + 1));
    require(textnumbers::parseDecimal16(std::string_view(line, length)) == sample);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t blockSize = 2 * LineReader::maxPiece + data[0];
    std::vector<char> text(data + 1, data + size);

    std::vector<std::string> pieces = readPieces(text, blockSize);
    std::vector<int16_t> samples = readSamples(text, blockSize);
    require(samples.size() == pieces.size());
    std::string joined;
    for (size_t k = 0; k < pieces.size(); ++k) {
        checkPiece(pieces[k], k + 1 == pieces.size());
        require(samples[k] == textnumbers::parseDecimal16(pieces[k]));
        checkSampleLine(samples[k]);
        joined += pieces[k];
    }
    require(joined == std::string_view(text.data(), text.size()));
    return 0;
}

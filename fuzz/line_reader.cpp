// The waveform text path: LineReader cuts arbitrary bytes into line pieces, each of which
// becomes a sample. The first input byte sets the block size, so that short blocks make the
// reader refill (and carry a tail over) often.

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "driver/LineReader.h"
#include "driver/SampleWriter.h"
#include "driver/TextNumbers.h"

using fuzzsupport::require;

namespace {

void checkPiece(std::string_view piece, bool last) {
    require(!piece.empty() && piece.size() <= LineReader::maxPiece);
    size_t lineFeed = piece.find('\n');
    require(lineFeed == std::string_view::npos || lineFeed == piece.size() - 1);
    // Only a full-length piece or the last one may end without a line feed.
    require(lineFeed != std::string_view::npos || piece.size() == LineReader::maxPiece || last);
}

// A sample written back as a waveform line reads as the same sample.
void checkSampleRoundTrip(std::string_view piece) {
    int16_t sample = textnumbers::parseDecimal16(piece);
    char line[SampleWriter::maxLine];
    size_t length = SampleWriter::format(sample, line);
    require(line[length - 1] == '\n');
    require(textnumbers::parseDecimal16(std::string_view(line, length)) == sample);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t blockSize = 2 * LineReader::maxPiece + data[0];
    std::vector<char> text(data + 1, data + size);
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    require(file != nullptr);

    LineReader reader(file, blockSize);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next(piece)) {
        pieces.emplace_back(piece);
    }
    std::fclose(file);

    std::string joined;
    for (size_t k = 0; k < pieces.size(); ++k) {
        checkPiece(pieces[k], k + 1 == pieces.size());
        checkSampleRoundTrip(pieces[k]);
        joined += pieces[k];
    }
    require(joined == std::string_view(text.data(), text.size()));
    return 0;
}

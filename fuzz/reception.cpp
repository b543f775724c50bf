// The whole receive chain on an arbitrary sample stream: the first byte picks the mode and the
// centre frequency, every following pair of bytes is one 16-bit sample, little-endian.

#include <array>

#include "FuzzSupport.h"
#include "decode/CharSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/ReceptionChain.h"

using fuzzsupport::require;

namespace {

// The table of the repository's alphabet, read once; it maps keys to the indices 0..255.
const std::array<int16_t, BpskDecoder::keyCount>& alphabetTable() {
    static const std::array<int16_t, BpskDecoder::keyCount> table = [] {
        BpskDecoder decoder;
        require(AlphabetLoader(fuzzsupport::discardedMessages(), TALLOWAVE_ALPHABET).load(decoder));
        return decoder.decodeTable;
    }();
    return table;
}

class CheckingSink : public CharSink {
  public:
    void putChar(int16_t index, int16_t tag) override {
        require(index >= 0 && index <= 255 && tag == 0);
    }
    void showSymbol(int32_t, int32_t, int16_t tag) override { require(tag == 0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    auto [mode, centre] = fuzzsupport::pickModeAndCentre(data[0]);
    CheckingSink sink;
    ReceptionChain chain(mode, centre, sink);
    chain.decoder().decodeTable = alphabetTable();
    for (size_t k = 1; k + 1 < size; k += 2) {
        auto sample = static_cast<uint16_t>(data[k] | (data[k + 1] << 8));
        chain.processSample(static_cast<int16_t>(sample));
    }
    chain.finish();
    return 0;
}

// The whole receive chain on an arbitrary sample stream: the first byte picks the mode and the
// centre frequency, every following pair of bytes is one 16-bit sample, little-endian. The
// stream goes through one chain sample by sample and through another in one processStream
// call, the receiver's fast path; both must see the same symbols and decode the same text.

#include <array>
#include <vector>

#include "FuzzSupport.h"
#include "decode/BpskDecoder.h"
#include "decode/CharSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/ReceptionChain.h"

using fuzzsupport::require;

namespace {

// The table of the repository's alphabet, read once; it maps keys to the indices 0..255.
const VaricodeFramer::KeyTable& alphabetTable() {
    static const VaricodeFramer::KeyTable table = [] {
        BpskDecoder decoder;
        require(AlphabetLoader(fuzzsupport::discardedMessages(), TALLOWAVE_ALPHABET).load(decoder));
        return decoder.framing().keys();
    }();
    return table;
}

// Records everything the decoder reports, as one list of words.
class RecordingSink : public CharSink {
  public:
    void putChar(int16_t index) override {
        require(index >= 0 && index <= 255);
        events.push_back(index);
    }
    void showSymbol(int32_t q, int32_t i) override { events.insert(events.end(), {-1, q, i}); }
    std::vector<int32_t> events;
};

std::vector<int16_t> samplesOf(const uint8_t* data, size_t size) {
    std::vector<int16_t> samples;
    for (size_t k = 0; k + 1 < size; k += 2) {
        samples.push_back(
            static_cast<int16_t>(static_cast<uint16_t>(data[k] | (data[k + 1] << 8))));
    }
    return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    auto [mode, centre] = fuzzsupport::pickModeAndCentre(data[0]);
    const std::vector<int16_t> samples = samplesOf(data + 1, size - 1);

    RecordingSink bySample;
    ReceptionChain oneByOne(mode, centre, bySample);
    oneByOne.decoder().setKeys(alphabetTable());
    for (int16_t sample : samples) {
        oneByOne.processSample(sample);
    }
    oneByOne.finish();

    RecordingSink byStream;
    ReceptionChain streamed(mode, centre, byStream);
    streamed.decoder().setKeys(alphabetTable());
    size_t next = 0;
    streamed.processStream([&](int32_t& sample) {
        if (next == samples.size()) {
            return false;
        }
        sample = samples[next++];
        return true;
    });
    streamed.finish();

    require(bySample.events == byStream.events);
    return 0;
}

#include "driver/ReceptionRun.h"

#include <memory>
#include <string_view>

#include "common/SineTable.h"
#include "decode/BpskDecoder.h"
#include "decode/QpskDecoder.h"
#include "decode/TextSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/LineReader.h"
#include "driver/TextNumbers.h"
#include "rx/Demodulator.h"
#include "rx/SpectrumTap.h"

namespace {

constexpr int32_t sampleRate = 11025;

std::unique_ptr<BpskDecoder> makeDecoder(ModulationMode mode) {
    switch (mode) {
        case ModulationMode::Bpsk:
            return std::make_unique<BpskDecoder>();
        case ModulationMode::Qpsk:
        case ModulationMode::QpskReverse: {
            auto decoder = std::make_unique<QpskDecoder>();
            decoder->reverse = mode == ModulationMode::QpskReverse ? 1 : 0;
            return decoder;
        }
    }
    return nullptr;
}

// Pushes every sample of the file into the demodulator; false if the file cannot be opened.
bool demodulateFile(const char* fileName, Demodulator& demodulator) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName, "r"), std::fclose);
    if (!file) {
        return false;
    }
    LineReader reader(file.get());
    std::string_view line;
    while (reader.next(line)) {
        demodulator.processSample(textnumbers::parseDecimal16(line));
    }
    return true;
}

}  // namespace

int runReception(const char* fileName, int16_t centreFrequency, ModulationMode mode,
                 std::FILE* output) {
    Demodulator demodulator;
    SineTable sineTable;
    TextSink textSink(output);
    SpectrumTap tap;
    demodulator.sineTable = sineTable.data();
    std::unique_ptr<BpskDecoder> decoder = makeDecoder(mode);
    if (!decoder) {
        return 0;
    }
    tap.decoder = decoder.get();
    tap.demodulator = &demodulator;
    demodulator.sink = &tap;
    demodulator.setSampleRate(sampleRate);
    demodulator.setFrequency(centreFrequency);
    decoder->tag = 0;
    decoder->sink = &textSink;

    bool alphabetLoaded = AlphabetLoader(output).load(*decoder);
    bool fileRead = demodulateFile(fileName, demodulator);
    if (fileRead) {
        decoder->flush();
    } else {
        std::fprintf(output, "Can't open %s for read\n", fileName);
    }
    decoder.reset();
    std::fputs("\nReception complete\n", output);
    return alphabetLoaded && fileRead ? 0 : 1;
}

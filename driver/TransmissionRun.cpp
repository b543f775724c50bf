#include "driver/TransmissionRun.h"

#include <memory>

#include "common/SineTable.h"
#include "driver/AlphabetLoader.h"
#include "driver/SampleWriter.h"
#include "tx/BpskEncoder.h"
#include "tx/Modulator.h"
#include "tx/QpskEncoder.h"
#include "tx/QpskReverseEncoder.h"

namespace {

constexpr int32_t sampleRate = 11025;
constexpr int steadySymbols = 4;
constexpr int idleSymbols = 4;

std::unique_ptr<BpskEncoder> makeEncoder(ModulationMode mode) {
    switch (mode) {
        case ModulationMode::Bpsk:
            return std::make_unique<BpskEncoder>();
        case ModulationMode::Qpsk:
            return std::make_unique<QpskEncoder>();
        case ModulationMode::QpskReverse:
            return std::make_unique<QpskReverseEncoder>();
    }
    return nullptr;
}

// Drives the modulator and the encoder through the frame of symbols, writing every sample.
class FrameSender {
public:
    FrameSender(Modulator& modulator, BpskEncoder& encoder, SampleWriter& writer)
        : modulator(modulator), encoder(encoder), writer(writer) {}

    void sendFrame(const char* phrase) {
        for (int n = 0; n < steadySymbols; ++n) {
            sendSymbol(0);
        }
        sendIdle();
        for (const char* c = phrase; *c != '\0'; ++c) {
            sendCharacter(static_cast<unsigned char>(*c));
        }
        sendIdle();
        sendSymbol(Modulator::carrierOff);
    }

private:
    void sendIdle() {
        uint16_t done = 0;
        for (int n = 0; n < idleSymbols; ++n) {
            sendEncoded(encoder.nextSymbol(&done));
        }
    }

    void sendCharacter(uint16_t index) {
        encoder.loadChar(index);
        uint16_t done = 0;
        while (done == 0) {
            sendEncoded(encoder.nextSymbol(&done));
        }
    }

    void sendEncoded(int16_t symbol) {
        // Keeps every value within the modulator's five phases.
        sendSymbol(static_cast<uint16_t>(static_cast<uint16_t>(symbol) % 5));
    }

    void sendSymbol(uint16_t phase) {
        modulator.previousPhase = modulator.currentPhase;
        modulator.currentPhase = phase;
        uint16_t done = 0;
        while (done == 0) {
            writer.write(modulator.nextSample(&done));
        }
    }

    Modulator& modulator;
    BpskEncoder& encoder;
    SampleWriter& writer;
};

}  // namespace

int runTransmission(const char* fileName, const char* phrase, int16_t centreFrequency,
                    ModulationMode mode, std::FILE* messages) {
    Modulator modulator;
    SineTable sineTable;
    modulator.sineTable = sineTable.data();
    std::unique_ptr<BpskEncoder> encoder = makeEncoder(mode);
    if (!encoder) {
        return 0;
    }
    std::FILE* file = std::fopen(fileName, "w");
    if (file == nullptr) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    bool alphabetLoaded = AlphabetLoader(messages).load(*encoder);
    modulator.setFrequency(centreFrequency);
    modulator.setSampleRate(sampleRate);

    SampleWriter writer(file);
    FrameSender(modulator, *encoder, writer).sendFrame(phrase);
    bool written = writer.flush();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(messages, "Failed to write: %s\n", fileName);
        return 1;
    }
    return alphabetLoaded ? 0 : 1;
}

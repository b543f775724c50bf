// The transmit chain with an arbitrary phrase and alphabet: the first byte picks the mode and
// the centre frequency, the bytes up to the next NUL are the phrase, the rest is alphabet.txt.
// The frame of Transmitter, which runs the modulator a whole symbol period at a time, must equal
// the same frame pulled from the modulator one sample at a time.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/SineTable.h"
#include "driver/AlphabetLoader.h"
#include "driver/Transmitter.h"
#include "tx/Modulator.h"

using fuzzsupport::require;

namespace {

class RecordingWriter {
  public:
    void write(int16_t sample) {
        require(sample >= -32767 && sample <= 32766);
        samples.push_back(sample);
    }
    std::vector<int16_t> samples;
};

// The frame built from Modulator::nextSample: steady carrier, idle, the phrase, idle, fade-out.
class ReferenceFrame {
  public:
    ReferenceFrame(ModulationMode mode, int16_t centre, const char* alphabetPath)
        : modulator(sineTable, ModeProfile::at31(mode), Transmitter::sampleRate, centre),
          encoder(Transmitter::makeEncoder(mode)) {
        AlphabetLoader(fuzzsupport::discardedMessages(), alphabetPath).load(*encoder);
    }

    std::vector<int16_t> send(const std::string& phrase) {
        for (int n = 0; n < Transmitter::steadySymbols; ++n) {
            symbol(0);
        }
        idle();
        for (unsigned char c : phrase) {
            encoder->loadChar(c);
            SymbolEncoder::Symbol next{};
            do {
                next = encoder->nextSymbol();
                symbol(static_cast<uint16_t>(next.phase));
            } while (!next.endsCharacter);
        }
        idle();
        symbol(Modulator::carrierOff);
        return samples;
    }

  private:
    void idle() {
        for (int n = 0; n < Transmitter::idleSymbols; ++n) {
            symbol(static_cast<uint16_t>(encoder->nextSymbol().phase));
        }
    }

    void symbol(uint16_t phase) {
        modulator.moveTo(phase % 5);
        Modulator::Sample sample{};
        do {
            sample = modulator.nextSample();
            samples.push_back(sample.value);
        } while (!sample.endsPeriod);
    }

    SineTable sineTable;
    Modulator modulator;
    std::unique_ptr<SymbolEncoder> encoder;
    std::vector<int16_t> samples;
};

// A symbol period is 352 or 353 samples at 31.25 baud and 11025 Hz.
constexpr size_t shortestSymbol = 352;
constexpr size_t longestSymbol = 353;
// Steady carrier, idle before and after the phrase, and the fade-out.
constexpr size_t frameSymbols = Transmitter::steadySymbols + 2 * Transmitter::idleSymbols + 1;
// A character lasts one symbol (no code) up to one per bit of the 16-bit shift register.
constexpr size_t mostSymbolsPerCharacter = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    auto [mode, centre] = fuzzsupport::pickModeAndCentre(data[0]);
    std::string_view rest = fuzzsupport::asText(data + 1, size - 1);
    std::string phrase(rest.substr(0, rest.find('\0')));
    std::string_view alphabet = rest.substr(std::min(rest.size(), phrase.size() + 1));

    Transmitter transmitter(mode, centre);
    const char* path = fuzzsupport::writeScratchFile(alphabet);
    require(AlphabetLoader(fuzzsupport::discardedMessages(), path).load(transmitter.encoder()));
    RecordingWriter writer;
    transmitter.sendFrame(phrase.c_str(), writer);

    const size_t count = writer.samples.size();
    require(count >= (frameSymbols + phrase.size()) * shortestSymbol);
    require(count <= (frameSymbols + phrase.size() * mostSymbolsPerCharacter) * longestSymbol);
    require(writer.samples == ReferenceFrame(mode, centre, path).send(phrase));
    return 0;
}

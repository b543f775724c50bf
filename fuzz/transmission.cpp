// The transmit chain with an arbitrary phrase and alphabet: the first byte picks the mode and
// the centre frequency, the bytes up to the next NUL are the phrase, the rest is alphabet.txt.

#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "driver/AlphabetLoader.h"
#include "driver/Transmitter.h"

using fuzzsupport::require;

namespace {

class CountingWriter {
  public:
    void write(int16_t sample) {
        require(sample >= -32767 && sample <= 32766);
        ++count;
    }
    size_t count = 0;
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
    CountingWriter writer;
    transmitter.sendFrame(phrase.c_str(), writer);

    require(writer.count >= (frameSymbols + phrase.size()) * shortestSymbol);
    require(writer.count <=
            (frameSymbols + phrase.size() * mostSymbolsPerCharacter) * longestSymbol);
    return 0;
}

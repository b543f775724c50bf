// The alphabet file: arbitrary bytes as alphabet.txt, loaded into an encoder and a decoder, with
// the warnings of codes that cannot be received as sent. An alphabet without warnings must
// bring every character 0 to 255 back as itself.

#include <unistd.h>

#include <bit>

#include "FuzzSupport.h"
#include "decode/BpskDecoder.h"
#include "driver/AlphabetLoader.h"
#include "tx/BpskEncoder.h"

using fuzzsupport::require;

namespace {

// The warnings of one load, kept in a file of this process.
std::FILE* emptiedWarnings() {
    static std::FILE* warnings = std::tmpfile();
    require(warnings != nullptr && ftruncate(fileno(warnings), 0) == 0);
    std::rewind(warnings);
    return warnings;
}

// The character the decoder gives for a character the encoder sends, or -1 for none.
int receivedAs(const BpskEncoder& encoder, const BpskDecoder& decoder, int index) {
    uint16_t stored = encoder.characters().codes()[static_cast<std::size_t>(index)];
    if (stored == 0) {
        return -1;
    }
    // The stored word holds the code's bits from bit 13 down to its last 1 bit.
    unsigned sent = static_cast<unsigned>(stored) >> std::countr_zero(stored);
    unsigned key = sent >> 1;
    return key < VaricodeFramer::keyCount ? decoder.framing().keys()[key] : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzsupport::writeScratchFile(fuzzsupport::asText(data, size));
    std::FILE* warnings = emptiedWarnings();
    AlphabetLoader loader(fuzzsupport::discardedMessages(), path);

    BpskEncoder encoder;
    require(loader.load(encoder));
    // Every stored code leaves the two opening 0 bits free and starts with its 1 bit in bit 13.
    for (uint16_t code : encoder.characters().codes()) {
        require(code == 0 || (code & 0xE000u) == 0x2000u);
    }

    BpskDecoder decoder;
    require(AlphabetLoader(loader).warnOn(warnings, "fuzz").load(decoder));
    // Only the characters the encoder keeps reach the decoder's table.
    for (int16_t index : decoder.framing().keys()) {
        require(index >= 0 && index < 256);
    }
    require(std::fflush(warnings) == 0);
    if (std::ftell(warnings) == 0) {
        for (int index = 0; index < 256; ++index) {
            require(receivedAs(encoder, decoder, index) == index);
        }
    }
    return 0;
}

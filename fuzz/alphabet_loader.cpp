// The alphabet file: arbitrary bytes as alphabet.txt, loaded into an encoder and a decoder.

#include "FuzzSupport.h"
#include "decode/BpskDecoder.h"
#include "driver/AlphabetLoader.h"
#include "tx/BpskEncoder.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzsupport::writeScratchFile(fuzzsupport::asText(data, size));
    AlphabetLoader loader(fuzzsupport::discardedMessages(), path);

    BpskEncoder encoder;
    require(loader.load(encoder));
    // Every stored code leaves the two opening 0 bits free and starts with its 1 bit in bit 13.
    for (uint16_t code : encoder.codeTable) {
        require(code == 0 || (code & 0xE000u) == 0x2000u);
    }

    BpskDecoder decoder;
    require(loader.load(decoder));
    return 0;
}

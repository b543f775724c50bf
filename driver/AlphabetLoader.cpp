#include "driver/AlphabetLoader.h"

#include <memory>
#include <string_view>

#include "decode/BpskDecoder.h"
#include "driver/LineReader.h"
#include "driver/TextNumbers.h"
#include "tx/SymbolEncoder.h"

template <class SetCode>
bool AlphabetLoader::forEachCode(SetCode setCode) const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName, "r"), std::fclose);
    if (file) {
        LineReader reader(file.get());
        std::string_view line;
        if (reader.next(line)) {
            // The index is handed on as a 16-bit argument, so it wraps after 65536 lines.
            for (uint16_t index = 0; reader.next(line); ++index) {
                setCode(index, textnumbers::parseBase2Code(line));
            }
        }
        // A file that opens but cannot be read (a directory, say) is as unreadable as a missing
        // one.
        if (!std::ferror(file.get())) {
            return true;
        }
    }
    std::fputs("CAN'T FIND ALPHABET.TXT!\n", out);
    return false;
}

bool AlphabetLoader::load(SymbolEncoder& encoder) const {
    return forEachCode([&](uint16_t index, uint16_t code) { encoder.setCode(index, code); });
}

bool AlphabetLoader::load(BpskDecoder& decoder) const {
    return forEachCode(
        [&](uint16_t index, uint16_t code) { decoder.setCode(static_cast<int16_t>(index), code); });
}

/*
 * Recognises a sound file by comparing its first bytes with a table of signatures; the stream
 * variant reads those bytes, restores them and uses the same comparison.
 */
#include "driver/AudioSignature.h"

#include <algorithm>
#include <array>

namespace {

struct Signature {
    std::string_view bytes;
    const char* format;
};

constexpr std::array<Signature, 10> signatures = {{
    {"RIFF", "WAV"},
    {"RIFX", "WAV"},
    {"RF64", "RF64"},
    {"FORM", "AIFF"},
    {"fLaC", "FLAC"},
    {"OggS", "Ogg"},
    {".snd", "AU"},
    {"dns.", "AU"},
    {"caff", "CAF"},
    {"NIST_1A", "NIST SPHERE"},
}};

}  // namespace

std::optional<std::string> AudioSignature::formatOf(std::string_view head) {
    for (const Signature& signature : signatures) {
        // The longest entry, NIST_1A, has 7 bytes, so the cut to 8 leaves each one whole. A head
        // shorter than an entry cannot match it.
        if (head.starts_with(signature.bytes.substr(0, std::min(signature.bytes.size(), length)))) {
            return signature.format;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AudioSignature::formatOfStream(std::FILE* stream) {
    std::array<char, length> head{};
    const long start = std::ftell(stream);
    const std::size_t got = std::fread(head.data(), 1, head.size(), stream);
    if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0) {
        std::clearerr(stream);
        for (std::size_t k = got; k > 0; --k) {
            // Pushed back last byte first, because ungetc hands out the latest push first.
            std::ungetc(static_cast<unsigned char>(head[k - 1]), stream);
        }
    }
    return formatOf(std::string_view(head.data(), got));
}

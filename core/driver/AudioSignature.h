#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The first bytes of the sound-file formats, which no waveform text file begins with: RIFF,
// RIFX and RF64 (WAV), FORM (AIFF), fLaC, OggS, .snd and dns. (AU), caff and NIST_1A.
class AudioSignature {
  public:
    static constexpr std::size_t length = 8;  // bytes enough to tell every signature

    // The format a file beginning with `head` is in ("WAV", "FLAC", ...), if it is audio.
    static std::optional<std::string> formatOf(std::string_view head);
    // The same for the next bytes of `stream`, which are put back: by a seek where the stream
    // allows it, else into the stream's own buffer.
    static std::optional<std::string> formatOfStream(std::FILE* stream);
};

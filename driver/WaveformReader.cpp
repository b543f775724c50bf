/*
 * Packs the line feeds of 64 characters into one word, from which next() takes line ends, lowest
 * bit first.
 */
#include "driver/WaveformReader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint64_t WaveformReader::lineFeedMask(const char* text) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (size_t block = 0; block < scanWidth / 16; ++block) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * block));
        auto found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
        // Block 1 covers characters 16 to 31, so its bit 3 becomes bit 19.
        mask |= static_cast<uint64_t>(found) << (16 * block);
    }
#else
    for (size_t n = 0; n < scanWidth; ++n) {
        mask |= static_cast<uint64_t>(text[n] == '\n') << n;
    }
#endif
    return mask;
}

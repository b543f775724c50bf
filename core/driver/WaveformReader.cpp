/*
 * Sorts 64 characters into three bit masks, bit n standing for character n, from which the reader
 * finds line ends and plain lines. Both branches must give identical masks.
 */
#include "driver/WaveformReader.h"

#include "common/SimdPaths.h"

#if TALLOWAVE_SSE2
#include <emmintrin.h>
#endif

WaveformReader::CharacterClasses WaveformReader::classify(const char* text) {
    CharacterClasses classes{0, 0, 0};
#if TALLOWAVE_SSE2
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i minus = _mm_set1_epi8('-');
    // The comparisons are strict, so the bounds lie one outside the digits.
    const __m128i belowZero = _mm_set1_epi8('0' - 1);
    const __m128i aboveNine = _mm_set1_epi8('9' + 1);
    for (unsigned block = 0; block < scanWidth / 16; ++block) {
        // An unaligned load, since the text may start at any address.
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * block));
        // Signed comparisons: bytes of 0x80 and above count as negative, so not as digits.
        __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, belowZero), _mm_cmplt_epi8(bytes, aboveNine));
        auto bits = [block](__m128i found) {
            // Widened to 64 bits before the shift, which reaches 48: a match at byte 3 of block 2
            // sets bit 35.
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(found)))
                   << (16 * block);
        };
        classes.lineFeeds |= bits(_mm_cmpeq_epi8(bytes, lineFeed));
        classes.digits |= bits(digit);
        classes.minusSigns |= bits(_mm_cmpeq_epi8(bytes, minus));
    }
#else
    for (unsigned n = 0; n < scanWidth; ++n) {
        uint64_t bit = uint64_t{1} << n;
        classes.lineFeeds |= text[n] == '\n' ? bit : 0;
        classes.digits |= text[n] >= '0' && text[n] <= '9' ? bit : 0;
        classes.minusSigns |= text[n] == '-' ? bit : 0;
    }
#endif
    return classes;
}

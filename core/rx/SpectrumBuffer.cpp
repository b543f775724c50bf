#include "rx/SpectrumBuffer.h"

#include <cmath>
#include <cstdint>

#include "common/SimdPaths.h"

#if TALLOWAVE_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<int, SpectrumBuffer::size> makeBitReversal() {
    std::array<int, SpectrumBuffer::size> table{};
    for (int k = 0; k < SpectrumBuffer::size; ++k) {
        int reversed = 0;
        for (int bit = 0; bit < 6; ++bit) {
            reversed |= ((k >> bit) & 1) << (5 - bit);
        }
        table[static_cast<size_t>(k)] = reversed;
    }
    return table;
}

constexpr std::array<int, SpectrumBuffer::size> bitReversal = makeBitReversal();

// Six stages of 32 butterflies. A butterfly joins the upper element k of a group with the lower
// element k + half and turns the lower one by the group's twiddle, r/64 of a turn with
// r = bitReversed(group start / half). In the first five stages a group holds at least two
// butterflies, which go two at a time: this is their order, worked out once.
struct ButterflyPair {
    uint8_t upper;    // first upper element
    uint8_t half;     // distance to the lower elements
    uint8_t twiddle;  // r
};

constexpr std::array<ButterflyPair, 5 * SpectrumBuffer::size / 4> makePairedStages() {
    std::array<ButterflyPair, 5 * SpectrumBuffer::size / 4> pairs{};
    size_t next = 0;
    for (int half = SpectrumBuffer::size / 2; half >= 2; half /= 2) {
        for (int group = 0; group < SpectrumBuffer::size; group += 2 * half) {
            for (int upper = group; upper < group + half; upper += 2) {
                pairs[next++] = {
                    static_cast<uint8_t>(upper), static_cast<uint8_t>(half),
                    static_cast<uint8_t>(bitReversal[static_cast<size_t>(group / half)])};
            }
        }
    }
    return pairs;
}

constexpr std::array<ButterflyPair, 5 * SpectrumBuffer::size / 4> pairedStages = makePairedStages();

#if TALLOWAVE_SSE2
// Two floats widened to doubles, and two doubles rounded to floats.
__m128d loadPair(const float* from) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
}

void storePair(float* to, __m128d value) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(_mm_cvtpd_ps(value)));
}
#endif

}  // namespace

SpectrumBuffer::SpectrumBuffer() {
    constexpr double pi = 3.141592654;
    for (size_t k = 0; k < twiddle.size(); ++k) {
        twiddle[k] = static_cast<float>(std::sin(static_cast<double>(k) * pi * 0.03125));
    }
}

int SpectrumBuffer::bitReversed(int index) {
    return bitReversal[static_cast<size_t>(index)];
}

void SpectrumBuffer::fft64() {
    for (const ButterflyPair& pair : pairedStages) {
        butterflyPair(pair.upper, pair.half, twiddle[pair.twiddle + 16u], twiddle[pair.twiddle]);
    }
    for (size_t upper = 0; upper < size; upper += 2) {
        auto r = static_cast<size_t>(bitReversal[upper]);
        butterfly(upper, 1, twiddle[r + 16], twiddle[r]);
    }
}

void SpectrumBuffer::butterflyPair(size_t upper, size_t half, double wc, double ws) {
#if TALLOWAVE_SSE2
    // In double-precision vector lanes: the same operations in the same order, so the same
    // roundings as one at a time.
    const __m128d cosine = _mm_set1_pd(wc);
    const __m128d sine = _mm_set1_pd(ws);
    size_t lower = upper + half;
    __m128d xr = loadPair(&re[lower]);
    __m128d xi = loadPair(&im[lower]);
    __m128d tr = _mm_sub_pd(_mm_mul_pd(xr, cosine), _mm_mul_pd(sine, xi));
    __m128d ti = _mm_add_pd(_mm_mul_pd(xi, cosine), _mm_mul_pd(sine, xr));
    __m128d ur = loadPair(&re[upper]);
    __m128d ui = loadPair(&im[upper]);
    storePair(&re[lower], _mm_sub_pd(ur, tr));
    storePair(&im[lower], _mm_sub_pd(ui, ti));
    storePair(&re[upper], _mm_add_pd(ur, tr));
    storePair(&im[upper], _mm_add_pd(ui, ti));
#else
    butterfly(upper, half, wc, ws);
    butterfly(upper + 1, half, wc, ws);
#endif
}

void SpectrumBuffer::butterfly(size_t upper, size_t half, double wc, double ws) {
    size_t lower = upper + half;
    double xr = re[lower];
    double xi = im[lower];
    // The lower element turned by the twiddle, held in double precision.
    double tr = xr * wc - ws * xi;
    double ti = xi * wc + ws * xr;
    re[lower] = static_cast<float>(re[upper] - tr);
    im[lower] = static_cast<float>(im[upper] - ti);
    re[upper] = static_cast<float>(re[upper] + tr);
    im[upper] = static_cast<float>(im[upper] + ti);
}

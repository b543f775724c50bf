#include "band/BlockFilter.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "common/SimdPaths.h"

namespace {

// Outputs summed side by side: enough independent chains of additions to keep the processor's
// adders busy.
constexpr std::size_t lanes = 16;

// `count` outputs, the k-th of the window that starts at window[2 * k * step]. Always inlined,
// so that it is compiled for the instruction set of each caller; every lane adds its products
// in the same order on any of them, so the outputs are the same.
template <std::size_t count>
[[gnu::always_inline]] inline void sumSideBySide(std::span<const float> reversed, unsigned step,
                                                 float scale, const float* window,
                                                 std::complex<float>* output) {
    std::array<float, 2 * count> sums{};
    if (step == 1) {
        // Consecutive windows: the lanes' values lie side by side.
        for (std::size_t i = 0; i < reversed.size(); ++i) {
            const float tap = reversed[i];
            const float* value = window + 2 * i;
            for (std::size_t k = 0; k < 2 * count; ++k) {
                sums[k] += tap * value[k];
            }
        }
    } else {
        const std::size_t stride = 2 * step;
        for (std::size_t i = 0; i < reversed.size(); ++i) {
            const float tap = reversed[i];
            const float* value = window + 2 * i;
            for (std::size_t lane = 0; lane < count; ++lane) {
                sums[2 * lane] += tap * value[lane * stride];
                sums[2 * lane + 1] += tap * value[lane * stride + 1];
            }
        }
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        output[lane] = {sums[2 * lane] * scale, sums[2 * lane + 1] * scale};
    }
}

// The `outputs` outputs of the windows from `values` on, a lane group at a time.
[[gnu::always_inline]] inline void sumAll(std::span<const float> reversed, unsigned step,
                                          float scale, const float* values, std::size_t outputs,
                                          std::complex<float>* output) {
    std::size_t k = 0;
    for (; k + lanes <= outputs; k += lanes) {
        sumSideBySide<lanes>(reversed, step, scale, values + 2 * k * step, output + k);
    }
    for (; k < outputs; ++k) {
        sumSideBySide<1>(reversed, step, scale, values + 2 * k * step, output + k);
    }
}

#if TALLOWAVE_AVX2_AT_RUNTIME
// The same for AVX2, whose vectors hold twice the lanes' sums (without fused multiply-adds,
// which would round differently).
[[gnu::target("avx2")]] void sumAllAvx2(std::span<const float> reversed, unsigned step, float scale,
                                        const float* values, std::size_t outputs,
                                        std::complex<float>* output) {
    sumAll(reversed, step, scale, values, outputs, output);
}
#endif

// The loop for the processor the program runs on, checked once.
void sumOnThisProcessor(std::span<const float> reversed, unsigned step, float scale,
                        const float* values, std::size_t outputs, std::complex<float>* output) {
#if TALLOWAVE_AVX2_AT_RUNTIME
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) {
        sumAllAvx2(reversed, step, scale, values, outputs, output);
        return;
    }
#endif
    sumAll(reversed, step, scale, values, outputs, output);
}

}  // namespace

BlockFilter::BlockFilter(std::span<const float> taps, float scale, unsigned decimation)
    : reversed(reversedTaps(taps, decimation)),
      scale(scale),
      step(decimation),
      values(2 * (taps.size() - 1), 0.0f) {}

std::vector<float> BlockFilter::reversedTaps(std::span<const float> taps, unsigned decimation) {
    if (taps.empty() || decimation == 0) {
        throw std::invalid_argument("BlockFilter: no taps or no decimation");
    }
    return {taps.rbegin(), taps.rend()};
}

void BlockFilter::execute(std::span<const std::complex<float>> input, std::complex<float>* output) {
    const std::size_t held = values.size();
    values.resize(held + 2 * input.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
        values[held + 2 * n] = input[n].real();
        values[held + 2 * n + 1] = input[n].imag();
    }
    // The window of output k ends with input k * step: it starts k * step values in.
    sumOnThisProcessor(reversed, step, scale, values.data(), input.size() / step, output);
    values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(held));
}

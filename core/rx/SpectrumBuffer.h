#pragma once

#include <array>
#include <cstddef>

// Work area of the 64-point complex transform, single precision.
class SpectrumBuffer {
  public:
    static constexpr int size = 64;

    SpectrumBuffer();

    // In-place radix-2 transform with a positive exponent and no normalisation. The input is in
    // natural order; the output is left in bit-reversed order: position bitReversed(m) holds
    // X[m] = sum over n of x[n] * e^(+j 2 pi n m / 64).
    void fft64();

    static int bitReversed(int index);  // index 0..63 with its six bits reversed

    std::array<float, size> re;  // real parts: windowed I before, spectrum after
    std::array<float, size> im;  // imaginary parts: windowed Q before, spectrum after
    // twiddle[k] = sin(2 pi k / 64); twiddle[k + 16] is the cosine of the same angle.
    std::array<float, size + size / 4> twiddle;

  private:
    // The butterflies of upper elements `upper` and `upper + 1`, or of `upper` alone.
    void butterflyPair(size_t upper, size_t half, double wc, double ws);
    void butterfly(size_t upper, size_t half, double wc, double ws);
};

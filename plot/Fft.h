#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// In-place radix-2 complex transform of a fixed power-of-two size, with the usual negative
// exponent: X[k] = sum over n of x[n] * e^(-j 2 pi n k / N), no normalisation, natural order.
class Fft {
  public:
    explicit Fft(std::size_t size);  // points, a power of two >= 2

    std::size_t size() const { return twiddles.size() * 2; }
    // Throws std::invalid_argument unless data.size() equals size().
    void transform(std::vector<std::complex<double>>& data) const;  // any values

  private:
    std::vector<std::complex<double>> twiddles;  // e^(-j 2 pi k / N) for k < N / 2
    std::vector<std::size_t> reversal;           // bit-reversed index of every position
};

#pragma once

#include <complex>
#include <span>
#include <vector>

// Raises the rate of complex values by an integer factor through a polyphase low-pass of real
// taps, on blocks: the arithmetic of liquid-dsp's firinterp_crcf (of a filter of length
// 2 * factor * span + 1, whose last tap its filter bank leaves out), whose outputs it gives bit
// for bit. Each output sums its branch's taps times the last inputs, oldest first, one by one in
// single precision; here every branch of an input is summed side by side instead of one after
// the other, which runs several times faster.
class BlockInterpolator {
  public:
    // taps: the whole filter in time order (factor * 2 * span + 1 of them); factor: outputs per
    // input, 1 or more.
    BlockInterpolator(std::span<const float> taps, unsigned factor);

    // Consumes input and writes input.size() * factor outputs.
    void execute(std::span<const std::complex<float>> input, std::complex<float>* output);

  private:
    static unsigned checkedFactor(std::span<const float> filter, unsigned factor);

    unsigned factor;
    std::size_t length;  // inputs each output weighs
    // For each of the last `length` inputs, oldest first: every output's tap.
    std::vector<float> taps;
    std::vector<std::complex<float>> recent;  // the last length - 1 inputs, then the block's
    std::vector<float> real;                  // an input's outputs as they are summed
    std::vector<float> imaginary;
};

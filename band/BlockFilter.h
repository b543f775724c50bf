#pragma once

#include <complex>
#include <span>
#include <vector>

// A FIR filter of real taps over complex values, optionally decimating, run on blocks. Each
// output is the sum of the taps times the window's values, oldest first, added one by one in
// single precision and then scaled: the arithmetic of liquid-dsp's firfilt_crcf and
// firdecim_crcf, whose outputs it gives bit for bit. Those sum each output on one chain of
// additions, every one waiting for the last; here several outputs are summed side by side, which
// runs several times faster.
class BlockFilter {
  public:
    // taps: in time order (taps[0] weighs the newest value); scale: every output's factor;
    // decimation: inputs per output, 1 or more. An output is made when the first input of each
    // group of `decimation` has come in, as liquid-dsp's decimator does.
    BlockFilter(std::span<const float> taps, float scale, unsigned decimation = 1);

    // Consumes input (a whole number of groups) and writes input.size() / decimation outputs.
    void execute(std::span<const std::complex<float>> input, std::complex<float>* output);

  private:
    static std::vector<float> reversedTaps(std::span<const float> taps, unsigned decimation);

    std::vector<float> reversed;  // reversed[i] weighs the window's i-th value, oldest first
    float scale;
    unsigned step;              // decimation
    std::vector<float> values;  // re, im: the last taps - 1 inputs, then the block's
};

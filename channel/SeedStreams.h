#pragma once

#include <cstdint>

// Independent, reproducible seeds for the random parts of the channel, all drawn from the one
// seed the user gives: stream k gets a SplitMix64 scramble of seed and k, so that neighbouring
// seeds and neighbouring streams give unrelated generators.
class SeedStreams {
  public:
    enum Stream : uint64_t { firstFadingPath = 1, clicks = 16 };

    static uint64_t derive(uint64_t seed, uint64_t stream) {
        uint64_t z = seed + (stream + 1) * 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

/*
 * Zeroes non-finite samples before any resampling, since one NaN inside a filter would spoil the
 * outputs around it too.
 */
#include "io/WaveformRateBlocks.h"

#include <cmath>

#include "common/ModeProfile.h"

WaveformRateBlocks::WaveformRateBlocks(double inputRate) {
    if (inputRate != ModeProfile::sampleRate) {
        resampler = std::make_unique<Resampler>(inputRate, ModeProfile::sampleRate);
    }
}

const std::vector<double>& WaveformRateBlocks::convert(std::vector<double>& block) {
    for (double& sample : block) {
        if (!std::isfinite(sample)) {
            sample = 0.0;
            ++nonFinite;
        }
    }
    // This is the caller's own block; the other return is a member that the next call overwrites.
    if (!resampler) {
        return block;
    }
    resampler->convertBlock(block, resampled);
    return resampled;
}

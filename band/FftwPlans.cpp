/*
 * Wraps FFTW's plan creation and destruction so that each call holds the same mutex until it
 * returns.
 */
#include "band/FftwPlans.h"

#include <mutex>

namespace {

std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

fftwf_plan FftwPlans::realForward(int size, float* input, fftwf_complex* output) {
    std::lock_guard<std::mutex> guard(plannerLock());
    // FFTW_ESTIMATE picks a plan without running trial transforms, so planning leaves the contents
    // of both arrays untouched.
    return fftwf_plan_dft_r2c_1d(size, input, output, FFTW_ESTIMATE);
}

fftwf_plan FftwPlans::complexForward(int size, fftwf_complex* input, fftwf_complex* output) {
    std::lock_guard<std::mutex> guard(plannerLock());
    return fftwf_plan_dft_1d(size, input, output, FFTW_FORWARD, FFTW_ESTIMATE);
}

void FftwPlans::destroy(fftwf_plan plan) {
    std::lock_guard<std::mutex> guard(plannerLock());
    fftwf_destroy_plan(plan);
}

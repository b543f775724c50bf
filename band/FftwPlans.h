#pragma once

#include <fftw3.h>

// Makes and destroys FFTW plans under one process-wide lock: FFTW's planner is not thread-safe,
// so two band decoders (or a band decoder and the carrier estimator) on different threads must
// never plan at once. Executing a plan needs no lock.
class FftwPlans {
  public:
    static fftwf_plan realForward(int size, float* input, fftwf_complex* output);
    static fftwf_plan complexForward(int size, fftwf_complex* input, fftwf_complex* output);
    static void destroy(fftwf_plan plan);
};

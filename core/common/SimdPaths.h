#pragma once

// Which vector paths this build compiles. Each has a plain C++ twin that gives the same
// results; defining TALLOWAVE_PLAIN_CPP (the build option TALLOWAVE_SIMD=OFF) keeps only the
// twins, so that they are built and tested on x86 too.

// SSE2 where the target always has it (every x86-64 processor).
#if defined(__SSE2__) && !defined(TALLOWAVE_PLAIN_CPP)
#define TALLOWAVE_SSE2 1
#else
#define TALLOWAVE_SSE2 0
#endif

// AVX2 chosen when the program starts, on x86 processors that have it.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(TALLOWAVE_PLAIN_CPP)
#define TALLOWAVE_AVX2_AT_RUNTIME 1
#else
#define TALLOWAVE_AVX2_AT_RUNTIME 0
#endif

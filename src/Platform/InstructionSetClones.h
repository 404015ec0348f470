#pragma once
// The loops that are nearly all the work of their kernels are built twice: for the baseline
// instruction set and for x86-64-v3 (AVX2 and FMA: four lanes per vector instruction instead
// of two, and std::fma one instruction instead of a call into the C library, around which a
// running state must pass through memory); the loader picks the one the processor runs. Both
// make the same IEEE operations: a lane rounds as a scalar does, contraction stays off, and
// fma is correctly rounded either way, so every result is the same to the bit. A function
// called from a clone is built for it only where it is inlined into it; one left out of line
// is baseline code, which after the clone's 256-bit loops finds the upper halves of the vector
// registers in use and stalls on every call: keep such calls off the clone's repeated paths.
// ThreadSanitizer's build keeps the baseline only: the loader runs the clones' resolver before
// the sanitizer's runtime is up, and the instrumented resolver crashes there.
#if defined(__SANITIZE_THREAD__)
#define LUMO_INSTRUCTION_SET_CLONES
#else
#define LUMO_INSTRUCTION_SET_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif

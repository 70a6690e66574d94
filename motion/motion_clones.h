#pragma once
// The motion loops are built twice on x86-64, for any CPU and for AVX2, and
// the loader picks one (GCC function multiversioning). Vector lanes do each
// point's own operations in the source's order, so both give the same bits.
// The loader's choice is an ELF indirect function: other executable formats
// (Windows' PE) get the one loop for any CPU.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define WIREGLOBE_MOTION_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WIREGLOBE_MOTION_CLONES
#endif

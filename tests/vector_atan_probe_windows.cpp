// The vector projection's needs on Windows, which has no libmvec: the saver
// brings its own four-lane atan, so only the CPU counts.

#include "vector_atan_probe.h"

namespace wireglobe::testing {

std::string why_the_machine_has_no_vector_path() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? "" : "the CPU has no AVX2";
#else
    return "the vector path is for x86-64 only";
#endif
}

}  // namespace wireglobe::testing

// The vector projection's needs, looked up where glibc is the C library.

#include "vector_atan_probe.h"

#include <dlfcn.h>

namespace wireglobe::testing {

std::string why_the_machine_has_no_vector_path() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return "the CPU has no AVX2";
    void* mvec = ::dlopen("libmvec.so.1", RTLD_NOW | RTLD_LOCAL);
    if (mvec == nullptr) return std::string("glibc's libmvec.so.1 cannot be loaded: ") + ::dlerror();
    const bool has_atan = ::dlsym(mvec, "_ZGVdN4v_atan") != nullptr;
    ::dlclose(mvec);
    return has_atan ? "" : "libmvec.so.1 has no AVX2 atan (_ZGVdN4v_atan)";
#else
    return "the vector path is for x86-64 only";
#endif
}

}  // namespace wireglobe::testing

# Fast paths of the frame's compute.
#
# The projection's four-lane path, in a file of its own built with -mavx2: its
# atan is glibc's vector one (libmvec) through its AVX2 entry, or on Windows,
# whose C library has none, our own (render/atan_four_lanes.h). The saver
# checks the CPU before it calls that file, so the same binary runs on any
# x86-64; elsewhere, or on Linux without libmvec, only the scalar path is built.
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_FLAGS -mavx2)
set(CMAKE_REQUIRED_LIBRARIES mvec)
check_cxx_source_compiles([[
#include <immintrin.h>
extern "C" __m256d _ZGVdN4v_atan(__m256d);
int main(int argc, char**) {
    const __m256d r = _ZGVdN4v_atan(_mm256_set1_pd(argc));
    return _mm256_cvtsd_f64(r) > 0 ? 0 : 1;
}
]] WIREGLOBE_VECTOR_ATAN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LIBRARIES)

if(WIREGLOBE_VECTOR_ATAN)
  target_sources(wireglobe_core PRIVATE render/projection_avx2.cpp)
  set_source_files_properties(render/projection_avx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
  target_compile_definitions(wireglobe_core PRIVATE WIREGLOBE_VECTOR_ATAN=1)
  target_link_libraries(wireglobe_core PUBLIC mvec)
elseif(WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_sources(wireglobe_core PRIVATE render/projection_avx2.cpp)
  # Windows keeps the stack 16-byte aligned, and GCC spills 32-byte vectors
  # with aligned moves: the assembler makes every such move an unaligned one.
  set_source_files_properties(render/projection_avx2.cpp PROPERTIES COMPILE_OPTIONS
                              "-mavx2;-Wa,-muse-unaligned-vector-move")
  target_compile_definitions(wireglobe_core PRIVATE WIREGLOBE_VECTOR_ATAN=1 WIREGLOBE_OWN_VECTOR_ATAN=1)
  set(WIREGLOBE_VECTOR_ATAN 1)
endif()

# The motion loops vectorise only under a cost model that accepts loops of
# unknown length (-O2 keeps to the very cheap one); see motion/motion_clones.h.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(motion/spin.cpp motion/tilt.cpp PROPERTIES COMPILE_OPTIONS -fvect-cost-model=dynamic)
endif()

# Spin, tilt and projection must be the plain formulas step by step: no fused
# multiply-add where a CPU or a -march would allow one. Public, so the tests'
# reference formulas are built the same way.
target_compile_options(wireglobe_core PUBLIC -ffp-contract=off)

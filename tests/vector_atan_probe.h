#pragma once
// Whether this machine can take the vector projection, found out by the
// tests rather than from the saver's own check: an x86-64 CPU with AVX2, and
// where glibc is the C library its libmvec with the AVX2 entry of atan (on
// Windows the saver brings its own). One file a C library:
// vector_atan_probe_glibc.cpp, vector_atan_probe_windows.cpp.

#include <string>

namespace wireglobe::testing {

// Empty when it can, else why not.
std::string why_the_machine_has_no_vector_path();

}  // namespace wireglobe::testing

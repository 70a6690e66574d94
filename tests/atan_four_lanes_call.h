#pragma once
// Calls the AVX2 atan of render/atan_four_lanes.h from code built for any
// CPU: atan_four_lanes_call.cpp alone is built with -mavx2, and the tests
// call it only once the CPU is known to have AVX2.

#include <array>

namespace wireglobe::testing {

std::array<double, 4> atan_four_lanes_of(const std::array<double, 4>& x);

}  // namespace wireglobe::testing

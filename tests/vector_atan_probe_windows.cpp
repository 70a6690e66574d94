// The vector projection's needs on Windows, which has no glibc and so no libmvec.

#include "vector_atan_probe.h"

namespace wireglobe::testing {

std::string why_the_machine_has_no_vector_path() {
    return "Windows has no glibc, whose libmvec the vector atan comes from";
}

}  // namespace wireglobe::testing

#include "scene/scene.h"

namespace wireglobe {

void fail_index_out_of_range(const char* table, long index, long last) {
    throw FatalError("internal error: index " + std::to_string(index) + " is outside the table " + table + " (0.." +
                     std::to_string(last) + ")");
}

}  // namespace wireglobe

// The install prefix reaches the program here alone (a library of its own,
// cmake/install.cmake), so that a new prefix recompiles this one file.

#include "data/installed_data_dir.h"

namespace wireglobe {

const char* installed_data_dir() {
#ifdef WIREGLOBE_INSTALLED_DATA_DIR
    return WIREGLOBE_INSTALLED_DATA_DIR;
#else
    return "";
#endif
}

}  // namespace wireglobe

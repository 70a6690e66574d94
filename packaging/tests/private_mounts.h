#pragma once
// A user and mount namespace of the tests' own, in which they may mount an
// installed tree at its real place (/usr, /usr/local) as a normal user:
// every user id and group id maps to itself (root's all of them, another
// user's only its own), so files and processes keep their owners, and
// nothing outside the namespace sees the mounts.

#include <string>

namespace wireglobe::e2e {

// Enters the namespace, with every mount private to it; "" when entered,
// else why the machine refuses, naming the setting that does (a sysctl or a
// security policy). Only a process without threads may call it.
std::string enter_private_mounts();

// Whether a new process could enter one: "" when it could, else the reason
// enter_private_mounts would give. Leaves this process as it is.
std::string private_mounts_refused();

}  // namespace wireglobe::e2e

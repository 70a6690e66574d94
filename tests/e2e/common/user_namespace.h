#pragma once
// How a child of a normal user runs as another user: in a user namespace of
// its own whose maps newuidmap and newgidmap (uidmap's setuid programs)
// write from outside it, where only the user's subordinate ids
// (/etc/subuid, /etc/subgid) may stand for others. An id maps to itself,
// so the child and everything it talks to (the X server's SO_PEERCRED)
// see the same number.

#include <sys/types.h>

#include <optional>
#include <string>

namespace wireglobe::e2e {

// The two programs, found before a fork.
struct IdMappers {
    std::string uid_mapper;  // newuidmap
    std::string gid_mapper;  // newgidmap
};

// Both programs, setuid root; else nothing, and `missing` says which is not.
std::optional<IdMappers> find_id_mappers(std::string& missing);

// In a forked child only, before it changes user: enters a new user namespace
// in which `uid` and `gid` map to themselves, so that setgroups, setgid and
// setuid to them work as they do for root. False, with a line on stderr
// (the mappers' own too), when the machine refuses.
bool enter_user_namespace(const IdMappers& mappers, uid_t uid, gid_t gid);

}  // namespace wireglobe::e2e

#pragma once
// A user other than the one running the tests, for a copy of the saver that
// must be someone else's to the X server. As root it is "nobody"; as any
// other user, that user's first subordinate uid and gid (/etc/subuid and
// /etc/subgid, which Debian's useradd assigns), reached through a user
// namespace (user_namespace.h).

#include <optional>
#include <string>

#include "tests/e2e/common/child_process.h"

namespace wireglobe::e2e {

struct AnotherUser {
    std::optional<UserIds> ids;
    std::string missing;  // without ids: what this machine lacks, in one line
};
AnotherUser another_user();

}  // namespace wireglobe::e2e

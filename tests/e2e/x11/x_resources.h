#pragma once
// A saver's connection to the private server, found by its process id
// through the X-Resource extension, and the resources it holds.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>  // after Xlib.h, which it needs
#include <sys/types.h>

#include <map>
#include <string>

#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

// The X clients of this private server, by process id.
inline XID client_of(XSession& session, pid_t pid) {
    XResClientIdSpec all{None, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(session.display(), 1, &all, &count, &ids) != Success) return None;
    XID client = None;
    for (long i = 0; i < count; ++i)
        if (XResGetClientPid(&ids[i]) == pid) client = ids[i].spec.client;
    XResClientIdsDestroy(count, ids);
    return client;
}

// A client's resources by type (WINDOW, PIXMAP, GC, CURSOR, ...).
inline std::map<std::string, int> resources_of(XSession& session, XID client) {
    std::map<std::string, int> by_type;
    int count = 0;
    XResType* types = nullptr;
    if (!XResQueryClientResources(session.display(), client, &count, &types)) return by_type;
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(session.display(), types[i].resource_type);
        by_type[name != nullptr ? name : "?"] = static_cast<int>(types[i].count);
        if (name != nullptr) XFree(name);
    }
    if (types != nullptr) XFree(types);
    return by_type;
}

}  // namespace wireglobe::e2e

#pragma once
// The desktop's user of the Wayland tests and what runs as it. sway refuses
// to run as root, so when the tests run as root every compositor and client
// of it runs as "nobody"; as any other user, as that user. A compositor's
// folder is private to that user: its XDG_RUNTIME_DIR (mode 0700), its
// config, the folders its clients run in and copies of the programs they
// run (the build folder may sit where that user cannot read, as under
// /root). The folder goes, with all in it, when its DesktopFolder does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"

namespace wireglobe::e2e {

// Who the desktop runs as.
struct DesktopUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switch_to = false;  // true when the tests run as root
};
DesktopUser desktop_user();
// Makes `path` the desktop's user's; throws where it cannot.
void give_to(const DesktopUser& user, const std::filesystem::path& path);

struct ToolResult {
    ExitStatus status;
    std::string output;
    std::string error;
};

// A private folder of the desktop's user, made in the temporary folder.
class DesktopFolder {
public:
    // Named "<prefix>-XXXXXX", with "runtime" inside it.
    DesktopFolder(const DesktopUser& user, const std::string& prefix);
    ~DesktopFolder();
    DesktopFolder(const DesktopFolder&) = delete;
    DesktopFolder& operator=(const DesktopFolder&) = delete;

    const DesktopUser& user() const { return user_; }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
    // PATH, HOME (this folder) and XDG_RUNTIME_DIR.
    std::vector<std::string> environment() const;
    // A new folder inside this one, mode 0700, owned by the desktop's user.
    std::filesystem::path make_user_folder(const std::string& prefix);
    // A copy of `program` in `folder` that the desktop's user can run.
    std::filesystem::path copy_program(const std::filesystem::path& program, const std::filesystem::path& folder,
                                       const std::string& name);
    // Runs a tool as the desktop's user in a folder of its own and returns
    // what it printed; throws when it does not end within `timeout`.
    ToolResult run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   std::chrono::milliseconds timeout);

private:
    DesktopUser user_;
    std::filesystem::path path_;
    std::filesystem::path runtime_dir_;
    int folder_count_ = 0;
};

// The Wayland socket ("wayland-1", ...) a compositor made in `runtime_dir`;
// empty while there is none.
std::string wayland_socket_in(const std::filesystem::path& runtime_dir);

// A virtual keyboard for the compositor's seat, which lasts as long as
// `keyboard` runs (wtype, asleep), in a new folder of `folder`.
void start_virtual_keyboard(ChildProcess& keyboard, DesktopFolder& folder, const std::vector<std::string>& environment);
// A copy of the tests' virtual pointer tool in a new folder of `folder`.
std::filesystem::path copy_virtual_pointer(DesktopFolder& folder);

// Environment entries with those of `changes` put in place of the same
// names; a change without "=" only takes its name out.
std::vector<std::string> with_environment(std::vector<std::string> environment,
                                          const std::vector<std::string>& changes);

// The environment with the sanitizers' options of the tests' own, so that a
// sanitized saver reports where the sanitizer run looks.
std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment);

}  // namespace wireglobe::e2e

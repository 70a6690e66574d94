// The desktop on Windows: what the system asked for on the command line
// (saver_arguments.h). /s and /p get the saver's window; /c and no argument
// a box saying there is nothing to set; anything else a box naming it, then
// status 1.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/windows/dpi_awareness.h"
#include "platform/windows/message_box.h"
#include "platform/windows/saver_arguments.h"
#include "platform/windows/windows_platform.h"
#include "scene/fatal_error.h"

namespace wireglobe {

namespace {

[[noreturn]] void fail(HWND owner, const std::string& message) {
    windows::show_message_box(owner, message, windows::BoxKind::error);
    ExitProcess(1);
}

HWND window_named(const windows::SaverArguments& request) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.window));
    if (request.window != 0 && !IsWindow(window))
        fail(nullptr,
             request.option + " names the window " + std::to_string(request.window) + ", which does not exist");
    return window;
}

}  // namespace

std::unique_ptr<Platform> open_desktop(const std::vector<std::string>& arguments) {
    // Before any window or DC: awareness applies to what is made after it.
    windows::declare_dpi_awareness();
    windows::SaverArguments request;
    std::string problem;
    if (!windows::read_saver_arguments(arguments, request, problem)) fail(nullptr, problem);
    switch (request.mode) {
    case windows::SaverArguments::Mode::settings: {
        const HWND owner = window_named(request);
        windows::show_message_box(owner,
                                  "wireglobe has nothing to set: the globe spins as it is, until a key, a click or a "
                                  "mouse movement ends it.",
                                  windows::BoxKind::information);
        ExitProcess(0);
    }
    case windows::SaverArguments::Mode::preview: {
        const HWND host = window_named(request);
        try {
            return std::make_unique<WindowsPlatform>(windows::WindowRole{windows::WindowRole::Kind::preview, host});
        } catch (const FatalError& error) {
            fail(GetAncestor(host, GA_ROOT), error.what());
        }
    }
    case windows::SaverArguments::Mode::full_screen: break;
    }
    try {
        return std::make_unique<WindowsPlatform>(windows::WindowRole{windows::WindowRole::Kind::full_screen, nullptr});
    } catch (const FatalError& error) {
        fail(nullptr, error.what());
    }
}

}  // namespace wireglobe

// What the Windows end-to-end tests need from inside wine's desktop, where
// the Linux side cannot reach: a host for a preview (the settings window's
// part: a window whose child the saver draws in), the saver's message boxes
// read and answered, and a message to the saver's window as the system sends
// it. Lines on stdout, one a fact; commands one a line in a file the test
// appends to (the tests' harness starts a child with no pipe to its input).
//
//   windows_probe host COMMANDS WIDTH HEIGHT SCR ARGUMENTS...
//       a top-level window with a child of WIDTH x HEIGHT, then SCR run with
//       ARGUMENTS, where {preview} and {top} stand for the two windows'
//       handles in decimal. Prints "preview N", "top N", "started". Commands:
//       child (the saver's window in the preview: "child none" or "child N W H"),
//       hide, show, minimise, restore (the top-level window),
//       resize W H (the child, and the top-level window around it; "size W H" of
//       the child's client area as the system made it, then "done resize W H"),
//       destroy (the top-level window; "ended STATUS MS" once the saver has ended, in 5 s),
//       status ("running" or "exited STATUS"), quit.
//   windows_probe box SECONDS
//       waits for a message box titled "wireglobe", prints "box OWNER TEXT"
//       (OWNER 0 for none), presses its OK; "no box" after SECONDS.
//   windows_probe send-lock
//       posts WM_WTSSESSION_CHANGE / WTS_SESSION_LOCK to the full-screen saver's
//       window, as the system does when the session locks; "sent" or "no saver".
//   windows_probe send-power-setting NUMBER
//       posts WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE with NUMBER as its
//       lParam to the full-screen saver's window, as any program can, where
//       the system's own would point at a setting; "sent" or "no saver".
//   windows_probe monitors
//       the monitors as a program sees them: "monitor LEFT TOP RIGHT BOTTOM" for
//       each, " primary" after the primary one, then "virtual X Y WIDTH HEIGHT"
//       (GetSystemMetrics).
//   windows_probe watch-display SECONDS
//       a top-level window that prints "displaychange WIDTH HEIGHT" and the
//       monitors for each WM_DISPLAYCHANGE it gets within SECONDS ("watching" first).
//   windows_probe set-display N WIDTH HEIGHT X Y
//       \\.\DISPLAYN set to WIDTH x HEIGHT at X, Y (ChangeDisplaySettingsEx), as a
//       user does in the display settings; "changed RESULT" (0 when done).

#include <windows.h>
#include <wtsapi32.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t saver_class[] = L"wireglobe Form1";
constexpr UINT command_message = WM_APP + 1;

std::wstring wide(const std::string& text) {
    std::wstring out;
    for (const char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

std::string narrow(const std::wstring& text) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) return {};
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), count, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(count - 1));
    return out;
}

std::string handle_text(HWND window) { return std::to_string(reinterpret_cast<std::uintptr_t>(window)); }

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::wstring replaced(std::wstring text, const std::wstring& what, const std::wstring& with) {
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int host(int argc, wchar_t** argv) {
    if (argc < 6) return 2;
    const std::wstring commands = argv[2];
    const int width = _wtoi(argv[3]);
    const int height = _wtoi(argv[4]);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = host_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    window_class.lpszClassName = L"windows_probe host";
    RegisterClassExW(&window_class);
    HWND top = CreateWindowExW(0, window_class.lpszClassName, L"preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                               width + 60, height + 80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND preview = CreateWindowExW(0, window_class.lpszClassName, L"preview", WS_CHILD | WS_VISIBLE, 10, 10, width,
                                   height, top, nullptr, GetModuleHandleW(nullptr), nullptr);
    say("preview " + handle_text(preview));
    say("top " + handle_text(top));

    std::wstring command_line = L"\"" + std::wstring(argv[5]) + L"\"";
    for (int i = 6; i < argc; ++i) {
        std::wstring argument = replaced(argv[i], L"{preview}", wide(handle_text(preview)));
        argument = replaced(argument, L"{top}", wide(handle_text(top)));
        command_line += L" " + argument;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[5], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        say("cannot start " + std::to_string(GetLastError()));
        return 3;
    }
    say("started");

    const DWORD main_thread = GetCurrentThreadId();
    // The file's new lines every 20 ms; the test ends the probe with its prefix's wineserver.
    std::thread reader([main_thread, commands] {
        std::streamoff done = 0;
        std::string pending;
        for (;;) {
            std::ifstream file(std::filesystem::path(commands), std::ios::binary);
            file.seekg(done);
            for (char c; file.get(c); ++done) {
                if (c != '\n') {
                    pending += c;
                    continue;
                }
                PostThreadMessageW(main_thread, command_message, 0, reinterpret_cast<LPARAM>(new std::string(pending)));
                if (pending == "quit") return;
                pending.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    reader.detach();

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message != command_message) {
            DispatchMessageW(&message);
            continue;
        }
        const std::string command = *reinterpret_cast<std::string*>(message.lParam);
        delete reinterpret_cast<std::string*>(message.lParam);
        if (command == "child") {
            HWND child = FindWindowExW(preview, nullptr, saver_class, nullptr);
            RECT area{};
            if (child == nullptr || !GetClientRect(child, &area)) {
                say("child none");
            } else {
                say("child " + handle_text(child) + " " + std::to_string(area.right) + " " +
                    std::to_string(area.bottom));
            }
        } else if (command == "hide" || command == "show" || command == "minimise" || command == "restore") {
            const int how = command == "hide"       ? SW_HIDE
                            : command == "show"     ? SW_SHOW
                            : command == "minimise" ? SW_MINIMIZE
                                                    : SW_RESTORE;
            ShowWindow(top, how);
            say("done " + command);
        } else if (command.rfind("resize ", 0) == 0) {
            int new_width = 0;
            int new_height = 0;
            std::sscanf(command.c_str(), "resize %d %d", &new_width, &new_height);
            // The top-level window first: a child larger than it would be clipped.
            SetWindowPos(top, nullptr, 0, 0, new_width + 60, new_height + 80,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(preview, nullptr, 0, 0, new_width, new_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            RECT area{};
            GetClientRect(preview, &area);
            say("size " + std::to_string(area.right) + " " + std::to_string(area.bottom));
            say("done " + command);
        } else if (command == "destroy") {
            const auto start = std::chrono::steady_clock::now();
            DestroyWindow(top);
            const DWORD waited = WaitForSingleObject(process.hProcess, 5000);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            say(waited == WAIT_OBJECT_0 ? "ended " + std::to_string(status) + " " + std::to_string(static_cast<int>(ms))
                                        : std::string("still running"));
        } else if (command == "status") {
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            say(status == STILL_ACTIVE ? std::string("running") : "exited " + std::to_string(status));
        } else if (command == "quit") {
            break;
        }
    }
    TerminateProcess(process.hProcess, 9);
    return 0;
}

struct FoundBox {
    HWND window = nullptr;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
    wchar_t class_name[64] = {};
    wchar_t title[64] = {};
    GetClassNameW(window, class_name, 64);
    GetWindowTextW(window, title, 64);
    if (std::wstring(class_name) == L"#32770" && std::wstring(title) == L"wireglobe" && IsWindowVisible(window)) {
        reinterpret_cast<FoundBox*>(data)->window = window;
        return FALSE;
    }
    return TRUE;
}

int answer_box(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        FoundBox found;
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&found));
        if (found.window != nullptr) {
            // The message is the box's static text (control 0xFFFF in a message box).
            wchar_t text[2048] = {};
            GetDlgItemTextW(found.window, 0xFFFF, text, 2048);
            HWND owner = GetWindow(found.window, GW_OWNER);
            say("box " + handle_text(owner) + " " + narrow(text));
            PostMessageW(found.window, WM_COMMAND, IDOK, 0);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    say("no box");
    return 1;
}

int post_to_saver(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND saver = FindWindowW(saver_class, nullptr);
    if (saver == nullptr) {
        say("no saver");
        return 1;
    }
    PostMessageW(saver, message, wparam, lparam);
    say("sent");
    return 0;
}

BOOL CALLBACK print_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& r = info.rcMonitor;
    say("monitor " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
        std::to_string(r.bottom) + ((info.dwFlags & MONITORINFOF_PRIMARY) ? " primary" : ""));
    return TRUE;
}

int print_monitors() {
    EnumDisplayMonitors(nullptr, nullptr, print_monitor, 0);
    say("virtual " + std::to_string(GetSystemMetrics(SM_XVIRTUALSCREEN)) + " " +
        std::to_string(GetSystemMetrics(SM_YVIRTUALSCREEN)) + " " +
        std::to_string(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + " " +
        std::to_string(GetSystemMetrics(SM_CYVIRTUALSCREEN)));
    return 0;
}

LRESULT CALLBACK watch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DISPLAYCHANGE) {
        say("displaychange " + std::to_string(LOWORD(lparam)) + " " + std::to_string(HIWORD(lparam)));
        print_monitors();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int watch_display(double seconds) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = watch_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"windows_probe watch";
    RegisterClassExW(&window_class);
    CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"display watch", WS_POPUP, 0, 0, 1, 1, nullptr,
                    nullptr, GetModuleHandleW(nullptr), nullptr);
    print_monitors();
    say("watching");
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return 0;
}

int set_display(const wchar_t* number, int width, int height, int x, int y) {
    const std::wstring device = std::wstring(L"\\\\.\\DISPLAY") + number;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmPosition.x = x;
    mode.dmPosition.y = y;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION;
    const LONG result =
        ChangeDisplaySettingsExW(device.c_str(), &mode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr);
    const LONG applied =
        result == DISP_CHANGE_SUCCESSFUL ? ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr) : result;
    say("changed " + std::to_string(applied));
    return applied == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"host") return host(argc, argv);
    if (mode == L"box" && argc == 3) return answer_box(_wtof(argv[2]));
    if (mode == L"send-lock") return post_to_saver(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    if (mode == L"send-power-setting" && argc == 3)
        return post_to_saver(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, static_cast<LPARAM>(_wtoi64(argv[2])));
    if (mode == L"monitors") return print_monitors();
    if (mode == L"set-display" && argc == 7)
        return set_display(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]));
    if (mode == L"watch-display" && argc == 3) return watch_display(_wtof(argv[2]));
    return 2;
}

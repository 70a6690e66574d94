/*
 * Asks the system for the finest DPI awareness it grants and reads the primary monitor's DPI, each
 * by trying the newest call first and falling back to older ones. A function the system lacks
 * comes back null from system_function, and its step is skipped. The awareness has to be declared
 * before the DPI is asked, since a process without it is told 96 whatever the display's scale.
 */
#include "platform/windows/dpi_awareness.h"

#include <windows.h>

namespace wireglobe::windows {

namespace {

// Looked up, not linked: older systems have neither function.
template <typename Function>
Function system_function(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    // The reference taken here is kept, so the function's address stays valid.
    if (module == nullptr) module = LoadLibraryW(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void declare_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (const auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
        // Already set by the manifest (ERROR_ACCESS_DENIED) is as good.
        if (GetLastError() == ERROR_ACCESS_DENIED) return;
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    }
    // Reached where the newer function is missing or has refused both contexts.
    SetProcessDPIAware();
}

int primary_monitor_dpi() {
    using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    const POINT origin{0, 0};  // the primary monitor's corner, by definition
    HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    if (const auto for_monitor = system_function<DpiForMonitor>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT x = 0;
        UINT y = 0;
        constexpr int effective_dpi = 0;  // MDT_EFFECTIVE_DPI
        if (for_monitor(primary, effective_dpi, &x, &y) == S_OK && x > 0) return static_cast<int>(x);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace wireglobe::windows

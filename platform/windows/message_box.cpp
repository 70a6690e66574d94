/*
 * Turns UTF-8 text into one line of UTF-16 and shows it in a modal box.
 */
#include "platform/windows/message_box.h"

namespace wireglobe::windows {

void show_message_box(HWND owner, const std::string& text, BoxKind kind) {
    std::wstring wide;
    // This call only counts. As the length is passed, no terminator is included; empty text gives
    // 0 and leaves the string empty.
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (count > 0) {
        wide.resize(static_cast<std::size_t>(count));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    }
    // A message on one line, as everywhere else in the saver.
    for (wchar_t& c : wide)
        if (c == L'\n' || c == L'\r') c = L' ';
    const UINT icon = kind == BoxKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(owner, wide.c_str(), L"wireglobe", MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace wireglobe::windows

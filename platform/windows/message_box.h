#pragma once
// How the saver speaks to a Windows user: a message box, the only thing a
// program without a console can show. One line of text, titled "wireglobe".

#include <windows.h>

#include <string>

namespace wireglobe::windows {

enum class BoxKind { information, error };

// Waits for the user's OK. The text is UTF-8.
void show_message_box(HWND owner, const std::string& text, BoxKind kind);

}  // namespace wireglobe::windows

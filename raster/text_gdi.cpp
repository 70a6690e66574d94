// Text on Windows through GDI: the system's fixed-pitch face, drawn without
// anti-aliasing into a small bitmap of GDI's own and copied into the canvas
// in one colour, so that text adds no colours the saver did not ask for.
// Lacks what text.h says, and a face file: font_file() names the face.

#include "raster/text.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/text_characters.h"

namespace wireglobe::raster {

namespace {

// The characters as UTF-16, what GDI's wide calls take.
std::wstring utf16_of(std::string_view utf8_or_latin1) {
    std::wstring wide;
    for (char32_t code : characters_of(utf8_or_latin1)) {
        if (code < 0x10000) {
            wide.push_back(static_cast<wchar_t>(code));
        } else {
            const char32_t rest = code - 0x10000;
            wide.push_back(static_cast<wchar_t>(0xd800 + (rest >> 10)));
            wide.push_back(static_cast<wchar_t>(0xdc00 + (rest & 0x3ff)));
        }
    }
    return wide;
}

std::string utf8_of(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return "";
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1));
    return text;
}

}  // namespace

struct TextRenderer::Face {
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;
    std::string name;
    int ascent = 0;
    int line_height = 0;
    ~Face() {
        if (dc != nullptr && old_font != nullptr) SelectObject(dc, old_font);
        if (font != nullptr) DeleteObject(font);
        if (dc != nullptr) DeleteDC(dc);
    }
};

TextRenderer::TextRenderer(int pixel_height) : face_(std::make_unique<Face>()) {
    if (pixel_height < 1) throw std::invalid_argument("TextRenderer: the pixel height must be 1 or more");
    face_->dc = CreateCompatibleDC(nullptr);
    if (face_->dc == nullptr)
        throw FontError("no font for the saver's text: GDI could not make a drawing context (error " +
                        std::to_string(GetLastError()) + ")");
    // A negative height is the em size, as FreeType's pixel size is.
    face_->font = CreateFontW(-pixel_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    if (face_->font == nullptr)
        throw FontError("no monospace font for the saver's text: GDI could not make one (error " +
                        std::to_string(GetLastError()) + ")");
    face_->old_font = SelectObject(face_->dc, face_->font);
    wchar_t name[LF_FACESIZE] = {};
    GetTextFaceW(face_->dc, LF_FACESIZE, name);
    face_->name = utf8_of(name);
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(face_->dc, &metrics) || face_->name.empty())
        throw FontError("no monospace font for the saver's text: GDI gave a font it cannot measure");
    face_->ascent = static_cast<int>(metrics.tmAscent);
    face_->line_height = std::max(1, static_cast<int>(metrics.tmHeight));
}

TextRenderer::~TextRenderer() = default;

int TextRenderer::ascent() const { return face_->ascent; }
int TextRenderer::line_height() const { return face_->line_height; }
const std::string& TextRenderer::font_file() const { return face_->name; }

int TextRenderer::advance(std::string_view utf8_or_latin1) {
    const std::wstring wide = utf16_of(utf8_or_latin1);
    SIZE size{};
    if (wide.empty() || !GetTextExtentPoint32W(face_->dc, wide.data(), static_cast<int>(wide.size()), &size)) return 0;
    return static_cast<int>(size.cx);
}

Box TextRenderer::draw(Canvas& canvas, int x, int baseline, std::string_view utf8_or_latin1, std::uint32_t pixel) {
    const std::wstring wide = utf16_of(utf8_or_latin1);
    Box lit;
    if (wide.empty()) return lit;
    // White on black in a bitmap of the line's size, with room for glyphs
    // that reach past their advance; then each lit pixel into the canvas.
    const int margin = face_->line_height;
    const int width = advance(utf8_or_latin1) + 2 * margin;
    const int height = face_->line_height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(face_->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr)
        throw std::runtime_error("GDI could not make a bitmap of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels for the text");
    const HGDIOBJ old_bitmap = SelectObject(face_->dc, bitmap);
    const auto* memory = static_cast<const std::uint32_t*>(bits);
    std::fill_n(static_cast<std::uint32_t*>(bits), static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                0u);
    SetBkMode(face_->dc, TRANSPARENT);
    SetTextColor(face_->dc, RGB(255, 255, 255));
    TextOutW(face_->dc, margin, 0, wide.data(), static_cast<int>(wide.size()));
    GdiFlush();
    const int left = x - margin;
    const int top = baseline - face_->ascent;
    for (int r = 0; r < height; ++r) {
        const int y = top + r;
        if (y < 0 || y >= canvas.height()) continue;
        std::uint32_t* out = canvas.row(y);
        const std::uint32_t* in = memory + static_cast<std::ptrdiff_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            const int px = left + c;
            // Ink where GDI drew at least half white, as FreeType's grey glyphs are read.
            if (((in[c] >> 8) & 0xffu) < 128 || px < 0 || px >= canvas.width()) continue;
            out[px] = pixel;
            lit.add({px, y, px + 1, y + 1});
        }
    }
    SelectObject(face_->dc, old_bitmap);
    DeleteObject(bitmap);
    return lit;
}

}  // namespace wireglobe::raster

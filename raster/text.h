#pragma once
// One line of text in a real font: the face fontconfig gives for "monospace"
// (any scalable face it knows when that one is not scalable or does not
// load), drawn with FreeType (text.cpp), or on Windows GDI's fixed-pitch face
// (text_gdi.cpp); in one colour, without anti-aliasing, so that text adds no
// colours to the picture that the saver did not ask for.
// Lacks: shaping, kerning, right-to-left text, fallback faces for characters
// the face has no glyph for (they draw the face's missing-glyph box), tabs
// and control characters (drawn as glyphs, as a core X font would).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "raster/box.h"
#include "raster/canvas.h"

namespace wireglobe::raster {

// No face to draw text with: something the user fixes by installing a font,
// so the message names the package.
class FontError : public std::runtime_error {
public:
    explicit FontError(const std::string& message) : std::runtime_error(message) {}
};

class TextRenderer {
public:
    // pixel_height is the em size in pixels. Throws FontError, with a message
    // a user can act on, when fontconfig knows no scalable face or FreeType
    // cannot load the one it names.
    explicit TextRenderer(int pixel_height);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Pixels from the baseline up to the top of the line, and from one line's
    // top to the next one's.
    int ascent() const;
    int line_height() const;
    // The face's file, for a message or a test.
    const std::string& font_file() const;

    // Draws the text with its left end at x and its baseline at `baseline`,
    // clipped to the canvas. Text that is valid UTF-8 is read as UTF-8, any
    // other as Latin-1. Returns the box of the pixels it lit.
    Box draw(Canvas& canvas, int x, int baseline, std::string_view utf8_or_latin1, std::uint32_t pixel);
    // How far the text position moves for this text, pixels.
    int advance(std::string_view utf8_or_latin1);

private:
    struct Face;
    std::unique_ptr<Face> face_;
};

}  // namespace wireglobe::raster

#include "raster/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/caught_standard_error.h"
#include "raster/text_characters.h"
#include "scene/quoted_text.h"

namespace wireglobe::raster {

namespace {

// A face's file and its index inside the file.
struct FontFile {
    std::string path;
    int index = 0;
};

std::vector<FontFile> candidate_fonts() {
    // fontconfig writes its warnings about a broken setup (a bad file in
    // ~/.config/fontconfig, a missing FONTCONFIG_FILE) to stderr and goes on
    // with what it has; they are the saver's business only if no font comes.
    const CaughtStandardError fontconfig_says;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        const std::string said = fontconfig_says.text();
        throw FontError("no monospace font for the saver's text: fontconfig could not load its configuration (" +
                        (said.empty() ? std::string("see /etc/fonts") : "it says " + quoted_text(said, 200)) +
                        "); reinstall it and a font (Debian: fontconfig-config fonts-dejavu-core)");
    }
    std::vector<FontFile> candidates;
    auto file_of = [](FcPattern* font) -> std::optional<FontFile> {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return std::nullopt;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        return FontFile{reinterpret_cast<const char*>(file), index};
    };

    // The user's own monospace face first, as any program finds it.
    if (FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"))) {
        FcPatternAddBool(wanted, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, wanted, &result)) {
            FcBool scalable = FcFalse;
            if (FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable)
                if (auto file = file_of(match)) candidates.push_back(*file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(wanted);
    }
    // Then every scalable face it knows, in the order of their files' names.
    FcPattern* any_scalable = FcPatternCreate();
    FcPatternAddBool(any_scalable, FC_SCALABLE, FcTrue);
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* fonts = FcFontList(config, any_scalable, fields)) {
        std::vector<FontFile> listed;
        for (int i = 0; i < fonts->nfont; ++i)
            if (auto file = file_of(fonts->fonts[i])) listed.push_back(*file);
        std::sort(listed.begin(), listed.end(), [](const FontFile& a, const FontFile& b) {
            return a.path != b.path ? a.path < b.path : a.index < b.index;
        });
        candidates.insert(candidates.end(), listed.begin(), listed.end());
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(fields);
    FcPatternDestroy(any_scalable);
    FcConfigDestroy(config);
    return candidates;
}

// 26.6 fixed point to whole pixels, rounded up (the ascent) or to nearest.
int pixels_up(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }
int pixels_nearest(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

}  // namespace

struct TextRenderer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;
    int ascent = 0;
    int line_height = 0;
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

TextRenderer::TextRenderer(int pixel_height) : face_(std::make_unique<Face>()) {
    if (pixel_height < 1) throw std::invalid_argument("TextRenderer: the pixel height must be 1 or more");
    if (FT_Init_FreeType(&face_->library) != 0) throw std::runtime_error("FreeType could not start");
    const std::vector<FontFile> candidates = candidate_fonts();
    if (candidates.empty())
        throw FontError("no monospace font for the saver's text: fontconfig knows no scalable font; install one "
                        "(Debian: fonts-dejavu-core)");
    std::string tried;
    for (const FontFile& candidate : candidates) {
        FT_Face face = nullptr;
        if (FT_New_Face(face_->library, candidate.path.c_str(), candidate.index, &face) != 0) {
            if (tried.empty()) tried = candidate.path;
            continue;
        }
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_height)) != 0) {
            FT_Done_Face(face);
            if (tried.empty()) tried = candidate.path;
            continue;
        }
        face_->face = face;
        face_->file = candidate.path;
        break;
    }
    if (face_->face == nullptr)
        throw FontError("no monospace font for the saver's text: FreeType could not load any scalable font "
                        "fontconfig knows (first tried: " +
                        tried + "); install one (Debian: fonts-dejavu-core)");
    // The line holds the ink of every Latin-1 glyph as it renders at this
    // size, which hinting may push a pixel past the face's own metrics.
    const FT_Size_Metrics& metrics = face_->face->size->metrics;
    int above = pixels_up(metrics.ascender);
    int below = pixels_up(-metrics.descender);
    for (char32_t code = 0x20; code <= 0xff; ++code) {
        if (code >= 0x7f && code < 0xa0) continue;
        if (FT_Load_Char(face_->face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
        const FT_GlyphSlot glyph = face_->face->glyph;
        above = std::max(above, glyph->bitmap_top);
        below = std::max(below, static_cast<int>(glyph->bitmap.rows) - glyph->bitmap_top);
    }
    face_->ascent = above;
    face_->line_height = std::max({1, pixels_nearest(metrics.height), above + below});
}

TextRenderer::~TextRenderer() = default;

int TextRenderer::ascent() const { return face_->ascent; }
int TextRenderer::line_height() const { return face_->line_height; }
const std::string& TextRenderer::font_file() const { return face_->file; }

int TextRenderer::advance(std::string_view utf8_or_latin1) {
    int total = 0;
    for (char32_t code : characters_of(utf8_or_latin1)) {
        if (FT_Load_Char(face_->face, code, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) continue;
        total += pixels_nearest(face_->face->glyph->advance.x);
    }
    return total;
}

Box TextRenderer::draw(Canvas& canvas, int x, int baseline, std::string_view utf8_or_latin1, std::uint32_t pixel) {
    Box lit;
    int pen = x;
    for (char32_t code : characters_of(utf8_or_latin1)) {
        if (FT_Load_Char(face_->face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
        const FT_GlyphSlot glyph = face_->face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const int left = pen + glyph->bitmap_left;
        const int top = baseline - glyph->bitmap_top;
        const int rows = static_cast<int>(bitmap.rows);
        const int columns = static_cast<int>(bitmap.width);
        for (int r = 0; r < rows; ++r) {
            const int y = top + r;
            if (y < 0 || y >= canvas.height()) continue;
            const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            std::uint32_t* out = canvas.row(y);
            for (int c = 0; c < columns; ++c) {
                const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((bits[c >> 3] >> (7 - (c & 7))) & 1) != 0
                                                                         : bits[c] >= 128;
                const int px = left + c;
                if (!ink || px < 0 || px >= canvas.width()) continue;
                out[px] = pixel;
                lit.add({px, y, px + 1, y + 1});
            }
        }
        pen += pixels_nearest(glyph->advance.x);
    }
    return lit;
}

}  // namespace wireglobe::raster

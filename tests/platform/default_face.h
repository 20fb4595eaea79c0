// The font file the library builds in, opened from disk with FreeType directly, without the
// library under test.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

class DefaultFace {
public:
    DefaultFace()
    {
        if (FT_Init_FreeType(&library_) == 0 &&
            FT_New_Face(library_, WIN32_DEFAULT_FONT_FILE, 0, &face_) != 0) {
            face_ = nullptr;
        }
    }
    ~DefaultFace()
    {
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }
    DefaultFace(const DefaultFace&) = delete;
    DefaultFace& operator=(const DefaultFace&) = delete;

    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

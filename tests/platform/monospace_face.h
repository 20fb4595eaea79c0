// fontconfig's "monospace" face, opened with FreeType directly, without the library under test.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

class MonospaceFace {
public:
    MonospaceFace() {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* file = nullptr;
        int index = 0;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_Init_FreeType(&library_) == 0 &&
                FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face_) != 0) {
                face_ = nullptr;
            }
        }
        if (match) {
            FcPatternDestroy(match);
        }
    }
    ~MonospaceFace() {
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }
    MonospaceFace(const MonospaceFace&) = delete;
    MonospaceFace& operator=(const MonospaceFace&) = delete;

    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

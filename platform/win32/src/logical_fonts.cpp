#include "logical_fonts.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "drawing_state.h"
#include "fontconfig_library.h"

namespace win32 {
namespace {

// A height of 0 asks for the default: the cell of the DC's own font.
constexpr int64_t DEFAULT_CELL_HEIGHT = 16;
// Glyphs are cached as bitmaps: a face sized past this em (in device pixels) is drawn at it, so
// that a metafile asking for a huge font cannot make every glyph a huge allocation.
constexpr int64_t LARGEST_EM = 1024;
// Sized faces kept at once; past this the cache starts again (text drawing meanwhile keeps the
// faces it uses alive), so that a metafile of many sizes and angles holds a bounded number.
constexpr size_t MOST_SIZED_FACES = 64;
// Choices kept at once, for the same reason: a metafile may name any number of faces.
constexpr size_t MOST_MATCHES = 1024;

// Fontconfig's weights for the OpenType weights 100 to 900, which are lfWeight's.
constexpr int FC_WEIGHTS[] = {FC_WEIGHT_THIN,   FC_WEIGHT_EXTRALIGHT, FC_WEIGHT_LIGHT,
                              FC_WEIGHT_NORMAL, FC_WEIGHT_MEDIUM,     FC_WEIGHT_DEMIBOLD,
                              FC_WEIGHT_BOLD,   FC_WEIGHT_EXTRABOLD,  FC_WEIGHT_BLACK};

int fontconfigWeight(LONG weight)
{
    if (weight <= 0) {
        weight = FW_NORMAL;
    }
    int step = int(std::clamp<int64_t>((int64_t{weight} + 50) / 100, 1, 9));
    return FC_WEIGHTS[step - 1];
}

// The faces Windows documents and metafiles name most, by the metric-compatible faces that
// stand in for them: text set in one breaks its lines where it did in the other.
struct Substitute {
    const char* windowsFace;  // lower case
    const char* family;
};
constexpr Substitute SUBSTITUTES[] = {
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"ms sans serif", "Liberation Sans"},
    {"ms shell dlg", "Liberation Sans"},
    {"ms shell dlg 2", "Liberation Sans"},
    {"helv", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"tms rmn", "Liberation Serif"},
    {"ms serif", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
};

// The faces that a font of no known name falls to, by its pitch and family, as Windows falls to
// Times New Roman, Courier New and Arial.
const char* fallbackFamily(BYTE pitchAndFamily)
{
    BYTE family = pitchAndFamily & 0xF0;
    if ((pitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) {
        return "Liberation Mono";
    }
    return family == FF_ROMAN ? "Liberation Serif" : "Liberation Sans";
}

const char* genericFamily(BYTE pitchAndFamily)
{
    BYTE family = pitchAndFamily & 0xF0;
    if ((pitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) {
        return "monospace";
    }
    return family == FF_ROMAN ? "serif" : "sans-serif";
}

// Languages whose letters a character set holds, so that a fallback face has them.
const char* languageOf(BYTE charSet)
{
    switch (charSet) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET:
    case JOHAB_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case VIETNAMESE_CHARSET: return "vi";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case BALTIC_CHARSET: return "lt";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    case EASTEUROPE_CHARSET: return "pl";
    default: return nullptr;
    }
}

}  // namespace

// The code page of narrow text in a font of the character set; 0 for a symbol font, whose
// bytes are its own codes. Double-byte sets (Japanese, Chinese, Korean) and the Mac's have no
// table here and are read as Windows-1252.
uint16_t codePageOfCharSet(BYTE charSet)
{
    switch (charSet) {
    case SYMBOL_CHARSET: return 0;
    case OEM_CHARSET: return 437;
    case EASTEUROPE_CHARSET: return 1250;
    case RUSSIAN_CHARSET: return 1251;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case VIETNAMESE_CHARSET: return 1258;
    case THAI_CHARSET: return 874;
    default: return 1252;
    }
}

namespace {

// The face name as fontconfig and the substitutes read it: UTF-8, up to its NUL.
std::string faceNameOf(const LOGFONTW& logical)
{
    std::string name;
    for (size_t i = 0; i < LF_FACESIZE && logical.lfFaceName[i]; ++i) {
        char32_t c = logical.lfFaceName[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // the name is matched as a whole; a lone surrogate cannot be part of one
        }
        if (c < 0x80) {
            name += char(c);
        } else if (c < 0x800) {
            name += char(0xC0 | (c >> 6));
            name += char(0x80 | (c & 0x3F));
        } else {
            name += char(0xE0 | (c >> 12));
            name += char(0x80 | ((c >> 6) & 0x3F));
            name += char(0x80 | (c & 0x3F));
        }
    }
    return name;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// What chooses a face; the height, width and angle only size it.
struct MatchKey {
    std::string face;  // lower case
    int weight;
    bool italic;
    BYTE charSet;
    BYTE pitchAndFamily;

    auto operator<=>(const MatchKey&) const = default;
};

struct Match {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_NORMAL;
    int slant = FC_SLANT_ROMAN;
};

std::optional<Match> askFontconfig(const FontconfigCalls& fc, const MatchKey& key, const std::string& face)
{
    FcPattern* pattern = fc.patternCreate();
    if (!pattern) {
        return std::nullopt;
    }
    auto addFamily = [&](const char* family) {
        fc.patternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    };
    if (!face.empty()) {
        for (const Substitute& s : SUBSTITUTES) {
            if (key.face == s.windowsFace) addFamily(s.family);
        }
        addFamily(face.c_str());
    }
    addFamily(fallbackFamily(key.pitchAndFamily));
    addFamily(genericFamily(key.pitchAndFamily));
    fc.patternAddInteger(pattern, FC_WEIGHT, key.weight);
    fc.patternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if ((key.pitchAndFamily & 0x03) == FIXED_PITCH) {
        fc.patternAddInteger(pattern, FC_SPACING, FC_MONO);
    }
    if (const char* language = languageOf(key.charSet)) {
        fc.patternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    }
    std::optional<Match> match;
    if (fc.configSubstitute(fc.config, pattern, FcMatchPattern)) {
        fc.defaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* found = fc.fontMatch(fc.config, pattern, &result)) {
            FcChar8* file = nullptr;
            if (fc.patternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
                match.emplace();
                match->file = reinterpret_cast<const char*>(file);
                fc.patternGetInteger(found, FC_INDEX, 0, &match->index);
                fc.patternGetInteger(found, FC_WEIGHT, 0, &match->weight);
                fc.patternGetInteger(found, FC_SLANT, 0, &match->slant);
            }
            fc.patternDestroy(found);
        }
    }
    fc.patternDestroy(pattern);
    return match;
}

// What a sized face is made of.
struct SizeKey {
    std::string file;
    int index;
    int64_t height;  // device pixels: negative the em, positive the cell
    int64_t width;   // device pixels of the average character, 0 for the face's own
    int32_t escapement;
    bool embolden;
    bool oblique;
    uint16_t codePage;
    bool adobeSymbol;

    auto operator<=>(const SizeKey&) const = default;
};

// A face at one size and angle, with its glyphs.
struct SizedFace {
    explicit SizedFace(const FontFace& made) : face(made), bytes(face), wide(face) {}
    ~SizedFace();
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    FontFace face;
    GlyphCache bytes;
    WideGlyphCaches wide;
    // In rows from the baseline, down positive, as TextFace keeps them.
    int32_t underlineTop = 0, underlineRows = 1, strikeOutTop = 0, strikeOutRows = 1;
    FT_Fixed cosine = 0x10000, sine = 0;
};

// Faces are opened and closed one at a time, with a FreeType library of their own.
struct Faces {
    std::mutex lock;
    FT_Library library = nullptr;
    bool tried = false;
    std::map<MatchKey, std::optional<Match>> matches;
    std::map<SizeKey, std::shared_ptr<SizedFace>> sized;
};

Faces& faces()
{
    static Faces instance;
    return instance;
}

SizedFace::~SizedFace()
{
    std::lock_guard guard(faces().lock);
    face.freeType->doneFace(face.face);
}

const TT_OS2* os2Of(const FreeTypeCalls& ft, FT_Face face)
{
    const auto* os2 = static_cast<const TT_OS2*>(ft.getSfntTable(face, FT_SFNT_OS2));
    return os2 && os2->version != 0xFFFF ? os2 : nullptr;
}

// The family bits of tmPitchAndFamily, from the face's PANOSE classification as Windows reads it.
BYTE familyOf(const TT_OS2* os2, bool fixedPitch)
{
    if (fixedPitch) {
        return FF_MODERN;
    }
    if (!os2) {
        return FF_DONTCARE;
    }
    constexpr BYTE LATIN_TEXT = 2, LATIN_SCRIPT = 3, LATIN_DECORATIVE = 4;
    constexpr BYTE FIRST_SANS_SERIF = 11, LAST_SANS_SERIF = 15;
    switch (os2->panose[0]) {
    case LATIN_TEXT:
        return os2->panose[1] >= FIRST_SANS_SERIF && os2->panose[1] <= LAST_SANS_SERIF ? FF_SWISS : FF_ROMAN;
    case LATIN_SCRIPT: return FF_SCRIPT;
    case LATIN_DECORATIVE: return FF_DECORATIVE;
    default: return FF_DONTCARE;
    }
}

LONG rounded(double value) { return LONG(wholeRound(value)); }

// The face of the file set to the key's size and angle, measured as Windows measures a TrueType
// font: the cell from the OS/2 table's Windows ascent and descent, the average width from its
// own figure. Null when the file cannot be opened as a scalable face.
std::shared_ptr<SizedFace> sizeFace(const FreeTypeCalls& ft, FT_Library library, const SizeKey& key,
                                    const LOGFONTW& logical)
{
    FT_Face face = nullptr;
    if (ft.newFace(library, key.file.c_str(), key.index, &face) != 0) {
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        ft.doneFace(face);
        return nullptr;
    }
    const TT_OS2* os2 = os2Of(ft, face);
    const double unitsPerEm = face->units_per_EM;
    const bool winCell = os2 && os2->usWinAscent + os2->usWinDescent > 0;
    const double ascentUnits = winCell ? double(os2->usWinAscent) : double(face->ascender);
    const double descentUnits = winCell ? double(os2->usWinDescent) : -double(face->descender);
    const double cellUnits = std::max(1.0, ascentUnits + descentUnits);
    int64_t em = key.height < 0 ? -key.height : wholeRound(double(key.height) * unitsPerEm / cellUnits);
    em = std::clamp<int64_t>(em, 1, LARGEST_EM);
    const double scale = double(em) / unitsPerEm;
    const double averageUnits = os2 && os2->xAvgCharWidth > 0 ? double(os2->xAvgCharWidth) : unitsPerEm / 2;
    int64_t emX = em;
    if (key.width > 0) {
        emX = std::clamp<int64_t>(wholeRound(double(em) * double(key.width) / (averageUnits * scale)), 1,
                                  LARGEST_EM);
    }
    const double scaleX = double(emX) / unitsPerEm;
    if (ft.setPixelSizes(face, FT_UInt(emX), FT_UInt(em)) != 0) {
        ft.doneFace(face);
        return nullptr;
    }
    FT_Fixed cosine = 0x10000, sine = 0;
    if (key.escapement != 0) {
        FT_Angle angle = FT_Angle(key.escapement) * 0x10000 / 10;  // FreeType's angles are 16.16 degrees
        cosine = ft.cos(angle);
        sine = ft.sin(angle);
        FT_Matrix turn{cosine, -sine, sine, cosine};
        ft.setTransform(face, &turn, nullptr);
    }

    const bool fixedPitch = FT_IS_FIXED_WIDTH(face) || (os2 && os2->panose[3] == 9);  // 9: monospaced
    TEXTMETRICA m{};
    m.tmAscent = rounded(ascentUnits * scale);
    m.tmDescent = rounded(descentUnits * scale);
    m.tmHeight = m.tmAscent + m.tmDescent;
    m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - LONG(em));
    const double lineGap = double(face->height) - double(face->ascender - face->descender);
    const double hheaCell = double(face->ascender - face->descender);
    m.tmExternalLeading = std::max<LONG>(0, rounded((lineGap - (cellUnits - hheaCell)) * scale));
    m.tmAveCharWidth = std::max<LONG>(1, rounded(averageUnits * scaleX));
    // The widest glyph's ink, as Wine's measure of Windows' gives it, not the widest advance.
    m.tmMaxCharWidth = std::max<LONG>(1, rounded(double(face->bbox.xMax - face->bbox.xMin) * scaleX));
    m.tmWeight = key.embolden ? FW_BOLD : os2 ? LONG(os2->usWeightClass) : FW_NORMAL;
    m.tmDigitizedAspectX = 96;
    m.tmDigitizedAspectY = 96;
    m.tmFirstChar = 0x1E;
    m.tmLastChar = 0xFF;
    m.tmDefaultChar = 0x1F;
    m.tmBreakChar = 0x20;
    m.tmItalic = logical.lfItalic || (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 255 : 0;
    m.tmPitchAndFamily = BYTE(familyOf(os2, fixedPitch) | TMPF_VECTOR |
                              (FT_IS_SFNT(face) ? TMPF_TRUETYPE : 0) | (fixedPitch ? 0 : TMPF_FIXED_PITCH));
    m.tmCharSet = logical.lfCharSet == DEFAULT_CHARSET ? BYTE{ANSI_CHARSET} : logical.lfCharSet;

    FontFace made{face, FT_UInt(em), &ft, m};
    made.codePage = key.codePage;
    made.adobeSymbol = key.adobeSymbol;
    made.turned = key.escapement != 0;
    made.embolden = key.embolden;
    made.oblique = key.oblique;
    made.measureFlags = FT_LOAD_TARGET_MONO;
    auto sized = std::make_shared<SizedFace>(made);
    sized->cosine = cosine;
    sized->sine = sine;
    // FreeType keeps the underline's centre; the strike-out's top comes from the OS/2 table.
    double underlineUnits =
        face->underline_thickness > 0 ? double(face->underline_thickness) : unitsPerEm / 14;
    sized->underlineRows = std::max<int32_t>(1, int32_t(rounded(underlineUnits * scale)));
    sized->underlineTop =
        int32_t(rounded(-double(face->underline_position) * scale)) - sized->underlineRows / 2;
    double strikeUnits = os2 && os2->yStrikeoutSize > 0 ? double(os2->yStrikeoutSize) : underlineUnits;
    double strikeTop =
        os2 && os2->yStrikeoutPosition > 0 ? double(os2->yStrikeoutPosition) : unitsPerEm * 0.3;
    sized->strikeOutRows = std::max<int32_t>(1, int32_t(rounded(strikeUnits * scale)));
    sized->strikeOutTop = -int32_t(rounded(strikeTop * scale));
    return sized;
}

std::optional<TextFace> builtInFace()
{
    const DefaultFont* font = defaultFont();
    GlyphCache* bytes = font ? glyphCache() : nullptr;
    WideGlyphCaches* wide = font ? wideGlyphCaches() : nullptr;
    if (!bytes || !wide) {
        return std::nullopt;
    }
    TextFace text{.face = font, .bytes = bytes, .wide = wide, .keep = nullptr};
    text.underlineTop = 1;
    text.underlineRows = 1;
    text.strikeOutTop = -font->metrics.tmAscent / 3;
    text.strikeOutRows = 1;
    return text;
}

// A logical length in device pixels at the scale of one logical unit, which in GM_ADVANCED
// takes in the world transform.
int64_t deviceSize(LONG logical, double unit)
{
    double size = double(logical < 0 ? -int64_t{logical} : int64_t{logical}) * unit;
    return std::clamp<int64_t>(wholeRound(size), 1, 16 * LARGEST_EM);
}

}  // namespace

std::optional<TextFace> textFaceOf(const Font& font, const DrawingState& state)
{
    const FreeTypeCalls* ft = font.builtIn ? nullptr : freeType();
    const FontconfigCalls* fc = ft ? fontconfig() : nullptr;
    if (!fc) {
        return builtInFace();
    }
    const LOGFONTW& logical = font.logical;
    const std::string face = faceNameOf(logical);
    MatchKey matchKey{lowerAscii(face), fontconfigWeight(logical.lfWeight), logical.lfItalic != 0,
                      logical.lfCharSet, logical.lfPitchAndFamily};
    int64_t height = DEFAULT_CELL_HEIGHT;
    if (logical.lfHeight != 0) {
        int64_t size = deviceSize(logical.lfHeight, deviceLengthY(state, 1));
        height = logical.lfHeight < 0 ? -size : size;
    }
    int64_t width = logical.lfWidth == 0 ? 0 : deviceSize(logical.lfWidth, deviceLengthX(state, 1));
    int32_t escapement = int32_t(((int64_t{logical.lfEscapement} % 3600) + 3600) % 3600);

    std::shared_ptr<SizedFace> sized;
    std::map<SizeKey, std::shared_ptr<SizedFace>> dropped;  // let go once the lock is released
    {
        Faces& all = faces();
        std::lock_guard guard(all.lock);
        if (!all.tried) {
            all.tried = true;
            if (ft->initFreeType(&all.library) != 0) all.library = nullptr;
        }
        auto matched = all.matches.find(matchKey);
        if (matched == all.matches.end()) {
            if (all.matches.size() >= MOST_MATCHES) {
                all.matches.clear();
            }
            matched = all.matches.emplace(matchKey, askFontconfig(*fc, matchKey, face)).first;
        }
        if (all.library && matched->second) {
            const Match& match = *matched->second;
            SizeKey sizeKey{match.file,
                            match.index,
                            height,
                            width,
                            escapement,
                            logical.lfWeight >= FW_SEMIBOLD && match.weight < FC_WEIGHT_DEMIBOLD,
                            logical.lfItalic != 0 && match.slant == FC_SLANT_ROMAN,
                            codePageOfCharSet(logical.lfCharSet),
                            logical.lfCharSet == SYMBOL_CHARSET && matchKey.face == "symbol"};
            auto found = all.sized.find(sizeKey);
            if (found != all.sized.end()) {
                sized = found->second;
            } else if ((sized = sizeFace(*ft, all.library, sizeKey, logical))) {
                if (all.sized.size() >= MOST_SIZED_FACES) {
                    dropped.swap(all.sized);
                }
                all.sized.emplace(sizeKey, sized);
            }
        }
    }
    if (!sized) {
        return builtInFace();
    }
    TextFace text{.face = &sized->face, .bytes = &sized->bytes, .wide = &sized->wide, .keep = sized};
    text.builtIn = false;
    text.escapement = escapement;
    text.cosine = sized->cosine;
    text.sine = sized->sine;
    text.underline = logical.lfUnderline != 0;
    text.strikeOut = logical.lfStrikeOut != 0;
    text.underlineTop = sized->underlineTop;
    text.underlineRows = sized->underlineRows;
    text.strikeOutTop = sized->strikeOutTop;
    text.strikeOutRows = sized->strikeOutRows;
    return text;
}

}  // namespace win32

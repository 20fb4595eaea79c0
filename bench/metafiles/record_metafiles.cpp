// record-metafiles OUT: draws a set of typical clipboard drawings through the system's GDI into
// Windows and enhanced metafiles, and writes each as the clipboard files that carried them
// (NAME.wmf.clp, a 3.x file with CF_METAFILEPICT; NAME.emf.clp, an NT file with CF_ENHMETAFILE),
// beside the metafiles themselves (NAME.wmf with a placeable header, NAME.emf). Run under Wine,
// it gives metafiles recorded by a GDI that is not ours, for comparing how they are drawn.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/clip_builder.h"

namespace {

using fixture::Bytes;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
// The picture's size in 0.01 mm, shown at 96 dots per inch.
constexpr int HIMETRIC_WIDTH = WIDTH * 2540 / 96;
constexpr int HIMETRIC_HEIGHT = HEIGHT * 2540 / 96;

struct GdiObject {
    HGDIOBJ handle;
    explicit GdiObject(HGDIOBJ h) : handle(h) {}
    ~GdiObject() { DeleteObject(handle); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
};

// Selects an object for the scope, putting the previous one back.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selected() { SelectObject(dc_, previous_); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

HFONT font(const wchar_t* face, int height, int weight = FW_NORMAL, bool italic = false,
           bool underline = false, int escapement = 0)
{
    return CreateFontW(height, 0, escapement, escapement, weight, italic, underline, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face);
}

void lines(HDC dc)
{
    const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    for (int i = 0; i < 5; ++i) {
        GdiObject pen(CreatePen(styles[i], 1, RGB(40 * i, 0, 255 - 40 * i)));
        Selected s(dc, pen.handle);
        MoveToEx(dc, 20, 20 + 30 * i, nullptr);
        LineTo(dc, 620, 40 + 30 * i);
    }
    for (int width = 2; width <= 12; width += 5) {
        GdiObject pen(CreatePen(PS_SOLID, width, RGB(0, 128, 0)));
        Selected s(dc, pen.handle);
        POINT zigzag[] = {
            {40, 200 + width * 10}, {160, 300}, {280, 200 + width * 10}, {400, 300}, {520, 220}};
        Polyline(dc, zigzag, 5);
    }
    for (int i = 0; i < 16; ++i) {
        MoveToEx(dc, 320, 420, nullptr);
        LineTo(dc, 320 + 200 * (i - 8) / 8, 340 + (i % 3) * 10);
    }
}

void shapes(HDC dc)
{
    GdiObject pen(CreatePen(PS_SOLID, 3, RGB(0, 0, 128)));
    Selected p(dc, pen.handle);
    GdiObject red(CreateSolidBrush(RGB(220, 40, 40)));
    GdiObject hatch(CreateHatchBrush(HS_DIAGCROSS, RGB(0, 120, 0)));
    {
        Selected b(dc, red.handle);
        Rectangle(dc, 20, 20, 200, 140);
        Ellipse(dc, 220, 20, 420, 140);
        RoundRect(dc, 440, 20, 620, 140, 40, 30);
    }
    {
        Selected b(dc, hatch.handle);
        SetBkColor(dc, RGB(255, 255, 200));
        Pie(dc, 20, 160, 200, 340, 200, 250, 110, 160);
        Chord(dc, 220, 160, 420, 340, 420, 200, 220, 300);
        SetBkMode(dc, TRANSPARENT);
        Rectangle(dc, 440, 160, 620, 340);
        SetBkMode(dc, OPAQUE);
    }
    Arc(dc, 40, 360, 600, 470, 600, 415, 40, 415);
}

void polygons(HDC dc)
{
    POINT star[] = {{160, 20}, {220, 220}, {40, 90}, {280, 90}, {100, 220}};
    GdiObject blue(CreateSolidBrush(RGB(60, 60, 220)));
    Selected b(dc, blue.handle);
    SetPolyFillMode(dc, ALTERNATE);
    Polygon(dc, star, 5);
    for (POINT& p : star) p.x += 320;
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, star, 5);
    POINT rings[] = {{100, 260}, {540, 260}, {540, 460}, {100, 460},
                     {200, 300}, {440, 300}, {440, 420}, {200, 420}};
    int counts[] = {4, 4};
    GdiObject hatch(CreateHatchBrush(HS_BDIAGONAL, RGB(200, 0, 200)));
    Selected h(dc, hatch.handle);
    SetPolyFillMode(dc, ALTERNATE);
    PolyPolygon(dc, rings, counts, 2);
}

void text(HDC dc)
{
    const wchar_t* faces[] = {L"Arial", L"Times New Roman", L"Courier New"};
    int y = 10;
    for (const wchar_t* face : faces) {
        for (int height : {-13, -20, -32}) {
            GdiObject f(font(face, height));
            Selected s(dc, f.handle);
            std::wstring line = std::wstring(face) + L": The quick brown fox jumps over the lazy dog";
            TextOutW(dc, 10, y, line.c_str(), int(line.size()));
            y += -height + 6;
        }
    }
    GdiObject bold(font(L"Arial", -24, FW_BOLD, true, true));
    Selected s(dc, bold.handle);
    SetTextColor(dc, RGB(180, 0, 0));
    SetBkColor(dc, RGB(255, 255, 160));
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    TextOutW(dc, 320, 330, L"Bold italic underlined, centred", 31);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, TRANSPARENT);
    INT spacing[] = {30, 30, 30, 30, 30, 30};
    ExtTextOutW(dc, 20, 360, 0, nullptr, L"Spaced", 6, spacing);
    GdiObject turned(font(L"Times New Roman", -28, FW_NORMAL, false, false, 900));
    Selected t(dc, turned.handle);
    SetTextColor(dc, RGB(0, 0, 160));
    TextOutW(dc, 600, 470, L"Turned", 6);
}

void chart(HDC dc)
{
    GdiObject axis(CreatePen(PS_SOLID, 2, RGB(0, 0, 0)));
    Selected a(dc, axis.handle);
    MoveToEx(dc, 60, 40, nullptr);
    LineTo(dc, 60, 420);
    LineTo(dc, 620, 420);
    const int values[] = {120, 260, 180, 330, 90, 300, 220};
    const COLORREF colours[] = {RGB(31, 119, 180), RGB(255, 127, 14), RGB(44, 160, 44)};
    GdiObject labelFont(font(L"Arial", -14));
    Selected f(dc, labelFont.handle);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < 7; ++i) {
        GdiObject brush(CreateSolidBrush(colours[i % 3]));
        Selected b(dc, brush.handle);
        Rectangle(dc, 80 + i * 76, 420 - values[i], 130 + i * 76, 420);
        wchar_t label[8];
        swprintf(label, 8, L"Q%d", i + 1);
        TextOutW(dc, 92 + i * 76, 428, label, int(wcslen(label)));
    }
    GdiObject dotted(CreatePen(PS_DOT, 1, RGB(128, 128, 128)));
    Selected d(dc, dotted.handle);
    for (int y = 100; y < 420; y += 80) {
        MoveToEx(dc, 60, y, nullptr);
        LineTo(dc, 620, y);
    }
    GdiObject titleFont(font(L"Times New Roman", -26, FW_BOLD));
    Selected t(dc, titleFont.handle);
    TextOutW(dc, 200, 6, L"Quarterly results", 17);
}

void bitmaps(HDC dc)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[4];
    } info{};
    // The image's size given: Wine's recorder copies that many bytes of rows into the record.
    info.header = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 8, BI_RGB, 8 * 8, 0, 0, 4, 0};
    info.colours[0] = {255, 255, 255, 0};
    info.colours[1] = {0, 0, 200, 0};
    info.colours[2] = {0, 160, 0, 0};
    info.colours[3] = {160, 0, 0, 0};
    uint8_t bits[8 * 8];
    for (int i = 0; i < 64; ++i) bits[i] = uint8_t((i / 8 + i % 8) % 4);
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
    StretchDIBits(dc, 20, 20, 200, 200, 0, 0, 8, 8, bits, bmi, DIB_RGB_COLORS, SRCCOPY);
    StretchDIBits(dc, 240, 20, 100, 200, 0, 0, 8, 8, bits, bmi, DIB_RGB_COLORS, SRCCOPY);
    GdiObject hatch(CreateHatchBrush(HS_CROSS, RGB(0, 0, 0)));
    Selected h(dc, hatch.handle);
    PatBlt(dc, 360, 20, 260, 200, PATCOPY);
    PatBlt(dc, 400, 60, 180, 120, DSTINVERT);
    GdiObject yellow(CreateSolidBrush(RGB(250, 220, 0)));
    Selected y(dc, yellow.handle);
    PatBlt(dc, 20, 260, 600, 200, PATCOPY);
    StretchDIBits(dc, 40, 280, 560, 160, 0, 0, 8, 8, bits, bmi, DIB_RGB_COLORS, SRCAND);
}

void clipping(HDC dc)
{
    GdiObject green(CreateSolidBrush(RGB(0, 170, 90)));
    Selected b(dc, green.handle);
    SaveDC(dc);
    IntersectClipRect(dc, 100, 80, 540, 400);
    ExcludeClipRect(dc, 260, 180, 380, 300);
    Ellipse(dc, 20, 20, 620, 460);
    RestoreDC(dc, -1);
    GdiObject pen(CreatePen(PS_SOLID, 1, RGB(200, 0, 0)));
    Selected p(dc, pen.handle);
    Selected n(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 100, 80, 540, 400);
}

void mapping(HDC dc)
{
    // A drawing laid out in tenths of a millimetre, y up, as CAD programs copied them.
    SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 1000, nullptr);
    SetWindowExtEx(dc, 1000, -1000, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, WIDTH, HEIGHT, nullptr);
    GdiObject pen(CreatePen(PS_SOLID, 5, RGB(90, 0, 160)));
    Selected p(dc, pen.handle);
    GdiObject brush(CreateHatchBrush(HS_HORIZONTAL, RGB(90, 0, 160)));
    Selected b(dc, brush.handle);
    Rectangle(dc, 100, 100, 450, 600);
    Ellipse(dc, 500, 200, 900, 900);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 1000, 1000);
    RestoreDC(dc, -1);
}

struct Scene {
    const char* name;
    void (*draw)(HDC);
};

constexpr Scene SCENES[] = {{"lines", lines},       {"shapes", shapes},  {"polygons", polygons},
                            {"text", text},         {"chart", chart},    {"bitmaps", bitmaps},
                            {"clipping", clipping}, {"mapping", mapping}};

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v)
{
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

// The frame a player maps the drawing from: the picture's own window, from (0, 0).
void beginPicture(HDC dc)
{
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, WIDTH, HEIGHT, nullptr);
}

Bytes recordWindowsMetafile(const Scene& scene)
{
    HDC dc = CreateMetaFileW(nullptr);
    beginPicture(dc);
    scene.draw(dc);
    HMETAFILE metafile = CloseMetaFile(dc);
    Bytes bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, UINT(bytes.size()), bytes.data());
    DeleteMetaFile(metafile);
    return bytes;
}

Bytes recordEnhancedMetafile(const Scene& scene)
{
    RECT frame{0, 0, HIMETRIC_WIDTH, HIMETRIC_HEIGHT};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, L"record-metafiles\0scene\0");
    scene.draw(dc);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    Bytes bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, UINT(bytes.size()), bytes.data());
    DeleteEnhMetaFile(metafile);
    return bytes;
}

// A placeable header, so that programs opening the .wmf know its size: 96 units to the inch.
Bytes placeable(const Bytes& metafile)
{
    Bytes b;
    put32(b, 0x9AC6CDD7);
    put16(b, 0);
    const uint16_t box[] = {0, 0, WIDTH, HEIGHT};
    for (uint16_t v : box) put16(b, v);
    put16(b, 96);
    put32(b, 0);
    uint16_t checksum = 0;
    for (size_t i = 0; i < b.size(); i += 2) checksum ^= uint16_t(b[i] | b[i + 1] << 8);
    put16(b, checksum);
    b.insert(b.end(), metafile.begin(), metafile.end());
    return b;
}

// A Windows 3.x METAFILEPICT: 16-bit mapping mode, extents in 0.01 mm, and a handle of no meaning.
Bytes metafilePictBlock(const Bytes& metafile)
{
    Bytes b;
    put16(b, MM_ANISOTROPIC);
    put16(b, HIMETRIC_WIDTH);
    put16(b, HIMETRIC_HEIGHT);
    put16(b, 0);
    b.insert(b.end(), metafile.begin(), metafile.end());
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: record-metafiles OUT\n");
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        std::filesystem::create_directories(out);
        for (const Scene& scene : SCENES) {
            const Bytes wmf = recordWindowsMetafile(scene);
            const Bytes emf = recordEnhancedMetafile(scene);
            const std::string name = scene.name;
            writeFile(out / (name + ".wmf"), placeable(wmf));
            writeFile(out / (name + ".emf"), emf);
            writeFile(out / (name + ".wmf.clp"),
                      fixture::ClipBuilder().add(CF_METAFILEPICT, metafilePictBlock(wmf)).build());
            writeFile(out / (name + ".emf.clp"),
                      fixture::ClipBuilder().ntLayout().add(CF_ENHMETAFILE, emf).build());
            std::printf("%s: %zu-byte WMF, %zu-byte EMF\n", scene.name, wmf.size(), emf.size());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "record-metafiles: %s\n", e.what());
        return 1;
    }
    return 0;
}

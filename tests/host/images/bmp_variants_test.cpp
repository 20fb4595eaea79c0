// The BMP files in use beyond the plain Windows ones: OS/2 headers, 2 and 16 bits, run-length
// encoding, colour masks of any width, alpha, PNG inside; each built byte by byte beside the
// pixels it must give, and the variants that are refused with their reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/images/image_readers.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::BmpContent;
using fixture::Bytes;
using fixture::uprightColours;

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb NAVY{0, 0, 128}, GOLD{255, 200, 0}, GREY{90, 90, 90}, RED{255, 0, 0};

// Rows of stored bytes, each padded to 4 bytes as in a DIB.
Bytes rows(std::initializer_list<Bytes> stored)
{
    Bytes all;
    for (Bytes row : stored) {
        row.resize((row.size() + 3) / 4 * 4, 0);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The file with its header's bfOffBits, where the pixels begin, set to at.
Bytes pixelsAt(Bytes bytes, uint32_t at)
{
    for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<uint8_t>(at >> (8 * i));
    return bytes;
}

struct VariantCase {
    const char* name;
    Bytes file;
    std::vector<Rgb> colours;  // top row first
    int32_t bits;              // of the picture read
};

TEST(BmpVariants, EveryVariantGivesItsPixels)
{
    const std::vector<Rgb> six{NAVY, GOLD, GREY, RED, {1, 2, 3}, {4, 5, 6}};
    const VariantCase cases[] = {
        {"OS/2 1.x header, 8 bits, 3-byte table entries",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 8,
                           .headerSize = 12,
                           .palette = {NAVY, GOLD},
                           .pixels = rows({{1, 0}})}),
         {GOLD, NAVY},
         8},
        {"OS/2 1.x header, 24 bits",
         fixture::bmpFile(
             {.width = 1, .height = 2, .bits = 24, .headerSize = 12, .pixels = rows({{1, 2, 3}, {4, 5, 6}})}),
         {{6, 5, 4}, {3, 2, 1}},
         24},
        {"OS/2 2.x header of 16 bytes, 4 bits",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 4,
                           .headerSize = 16,
                           .palette = {NAVY, GOLD},
                           .pixels = rows({{0x10}})}),
         {GOLD, NAVY},
         4},
        {"OS/2 2.x header of 64 bytes, 1 bit",
         fixture::bmpFile({.width = 3,
                           .height = -1,
                           .bits = 1,
                           .headerSize = 64,
                           .palette = {NAVY, GOLD},
                           .pixels = rows({{0b10100000}})}),
         {GOLD, NAVY, GOLD},
         1},
        {"2 bits, across a byte",
         fixture::bmpFile({.width = 5,
                           .height = 1,
                           .bits = 2,
                           .palette = {NAVY, GOLD, GREY, RED},
                           .pixels = rows({{0b00011011, 0b11000000}})}),
         {NAVY, GOLD, GREY, RED, RED},
         4},
        {"2 bits, short table: an index past it is the first colour",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 2,
                           .palette = {GOLD, GREY},
                           .clrUsed = 2,
                           .pixels = rows({{0b11010000}})}),
         {GOLD, GREY},
         4},
        {"16 bits, 5-5-5 by default",
         fixture::bmpFile({.width = 2, .height = 1, .bits = 16, .pixels = rows({{0x00, 0x7C, 0x10, 0x00}})}),
         {{255, 0, 0}, {0, 0, 132}},
         24},
        {"16 bits, 5-6-5 masks after a 40-byte header",
         fixture::bmpFile({.width = 2,
                           .height = -1,
                           .bits = 16,
                           .compression = 3,
                           .masks = {0xF800, 0x07E0, 0x001F},
                           .pixels = rows({{0xE0, 0x07, 0x20, 0x00}})}),
         {{0, 255, 0}, {0, 4, 0}},
         24},
        {"16 bits, 5-6-5 masks inside a V4 header",
         fixture::bmpFile({.width = 1,
                           .height = 1,
                           .bits = 16,
                           .headerSize = 108,
                           .compression = 3,
                           .masks = {0xF800, 0x07E0, 0x001F},
                           .pixels = rows({{0x1F, 0xF8}})}),
         {{255, 0, 255}},
         24},
        {"32 bits, masks in the other order",
         fixture::bmpFile({.width = 1,
                           .height = 1,
                           .bits = 32,
                           .compression = 3,
                           .masks = {0xFF, 0xFF00, 0xFF0000},
                           .pixels = {1, 2, 3, 99}}),
         {{1, 2, 3}},
         32},
        {"32 bits, 10-10-10 masks scaled to 8 bits",
         fixture::bmpFile({.width = 1,
                           .height = 1,
                           .bits = 32,
                           .headerSize = 56,
                           .compression = 3,
                           .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
                           .pixels = {0x01, 0x00, 0xF8, 0x3F}}),
         {{255, 128, 0}},
         32},
        {"16 bits, 4-4-4-4 alpha bit fields, over white",
         fixture::bmpFile({.width = 3,
                           .height = 1,
                           .bits = 16,
                           .compression = 6,
                           .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                           .pixels = rows({{0x00, 0xFF, 0x00, 0x00, 0x00, 0x80}})}),
         {RED, WHITE, {119, 119, 119}},
         32},
        {"32 bits uncompressed, alpha in the fourth byte",
         fixture::bmpFile({.width = 2, .height = 1, .bits = 32, .pixels = {0, 0, 255, 128, 0, 0, 0, 0}}),
         {{255, 127, 127}, WHITE},
         32},
        // Bottom row: a run; middle: an absolute run, then end of line; top: a delta, one pixel,
        // then the end of the picture. What the codes skip is index 0.
        {"RLE8 with end of line, delta and end of picture",
         fixture::bmpFile({.width = 4,
                           .height = 3,
                           .bits = 8,
                           .compression = 1,
                           .palette = {NAVY, GOLD, GREY},
                           .pixels = {4, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}}),
         {NAVY, GREY, NAVY, NAVY, GREY, GOLD, GREY, NAVY, GOLD, GOLD, GOLD, GOLD},
         8},
        {"RLE8 with a delta across rows and an early end",
         fixture::bmpFile({.width = 2,
                           .height = 3,
                           .bits = 8,
                           .compression = 1,
                           .palette = {NAVY, GOLD},
                           .pixels = {0, 2, 1, 1, 1, 1, 0, 1}}),
         {NAVY, NAVY, NAVY, GOLD, NAVY, NAVY},
         8},
        {"RLE8 runs past the right edge are cut off",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 8,
                           .compression = 1,
                           .palette = {NAVY, GOLD},
                           .pixels = {5, 1, 0, 1}}),
         {GOLD, GOLD},
         8},
        {"RLE4 with runs of two colours and absolute runs",
         fixture::bmpFile({.width = 5,
                           .height = 2,
                           .bits = 4,
                           .compression = 2,
                           .palette = six,
                           .pixels = {0, 3, 0x12, 0x30, 2, 0x21, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}}),
         {GOLD, GREY, RED, six[4], six[5], GOLD, GREY, RED, GREY, GOLD},
         4},
        {"PNG inside",
         fixture::bmpFile(
             {.width = 2,
              .height = 1,
              .bits = 0,
              .compression = 5,
              .pixels = fixture::pngFile({.width = 2, .height = 1, .rows = {{0, 0, 128, 255, 200, 0}}})}),
         {NAVY, GOLD},
         24},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Picture picture = decodeBmpFile(c.file);
            EXPECT_EQ(picture.bitsPerPixel, c.bits);
            EXPECT_EQ(uprightColours(picture), c.colours);
        } catch (const ToolkitError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(BmpVariants, OsTwoHeadersCarryTheirResolutionAsFarAsTheyReach)
{
    const auto resolution = [](uint32_t headerSize) {
        const Picture p = decodeBmpFile(fixture::bmpFile({.headerSize = headerSize,
                                                          .xPelsPerMeter = 3780,
                                                          .yPelsPerMeter = 3780,
                                                          .pixels = rows({{1, 2, 3}})}));
        return p.xPelsPerMeter;
    };
    EXPECT_EQ(resolution(64), 3780);
    EXPECT_EQ(resolution(24), 0);  // ends before the resolution
}

struct RefusedCase {
    const char* name;
    Bytes file;
    int32_t code;
    std::string says;
};

TEST(BmpVariants, WhatCannotBeReadIsRefusedWithItsReason)
{
    const Bytes core =
        fixture::bmpFile({.width = 2, .height = 2, .headerSize = 12, .pixels = rows({{0}, {0}})});
    Bytes hugeCore = core;
    hugeCore[18] = hugeCore[19] = hugeCore[20] = hugeCore[21] = 0xFF;  // 65535 x 65535
    const RefusedCase cases[] = {
        {"OS/2 2.x Huffman 1D",
         fixture::bmpFile(
             {.bits = 1, .headerSize = 64, .compression = 3, .palette = {NAVY, GOLD}, .pixels = Bytes(4)}),
         HOST_ERR_INPUT, "Huffman 1D are not supported"},
        {"OS/2 2.x RLE24",
         fixture::bmpFile({.bits = 24, .headerSize = 64, .compression = 4, .pixels = Bytes(4)}),
         HOST_ERR_INPUT, "RLE24 are not supported"},
        {"top-down RLE",
         fixture::bmpFile({.height = -1, .bits = 8, .compression = 1, .palette = {NAVY}, .pixels = {0, 1}}),
         HOST_ERR_INPUT, "top-down, which is invalid"},
        {"RLE8 at 4 bits",
         fixture::bmpFile({.bits = 4, .compression = 1, .palette = {NAVY}, .pixels = {0, 1}}), HOST_ERR_INPUT,
         "run-length encoded at 4 bits"},
        {"RLE without its end",
         fixture::bmpFile({.bits = 8, .compression = 1, .palette = {NAVY}, .pixels = {1, 0, 0, 0}}),
         HOST_ERR_INPUT, "ends before its pixels do"},
        {"RLE cut inside an absolute run",
         fixture::bmpFile(
             {.width = 4, .bits = 8, .compression = 1, .palette = {NAVY}, .pixels = {0, 4, 0, 0}}),
         HOST_ERR_INPUT, "ends before its pixels do"},
        {"a mask with a gap",
         fixture::bmpFile(
             {.bits = 16, .compression = 3, .masks = {0x5000, 0x07E0, 0x001F}, .pixels = Bytes(4)}),
         HOST_ERR_INPUT, "red mask is not contiguous"},
        {"masks at 24 bits",
         fixture::bmpFile({.bits = 24, .compression = 3, .masks = {1, 2, 4}, .pixels = Bytes(4)}),
         HOST_ERR_INPUT, "colour masks at 24 bits"},
        {"masks cut short",
         cut(fixture::bmpFile({.bits = 16, .compression = 3, .masks = {1, 2, 4}}), 14 + 40 + 6),
         HOST_ERR_INPUT, "ends inside its header"},
        {"3 bits per pixel", fixture::bmpFile({.bits = 3, .pixels = Bytes(4)}), HOST_ERR_INPUT,
         "3 bits per pixel are not supported"},
        {"an unknown compression", fixture::bmpFile({.compression = 9, .pixels = Bytes(4)}), HOST_ERR_INPUT,
         "unknown compression 9"},
        // The pixels cannot begin before the headers, masks and at least one colour end.
        {"pixels at byte 0", pixelsAt(fixture::bmpFile({.pixels = Bytes(4)}), 0), HOST_ERR_INPUT,
         "pixels begin at byte 0, inside its header"},
        {"pixels inside an OS/2 1.x header", pixelsAt(core, 14 + 11), HOST_ERR_INPUT,
         "pixels begin at byte 25, inside its header"},
        {"pixels inside the masks after a 40-byte header",
         pixelsAt(fixture::bmpFile(
                      {.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .pixels = Bytes(4)}),
                  14 + 40 + 8),
         HOST_ERR_INPUT, "pixels begin at byte 62, inside its header"},
        {"pixels inside a V5 header's masks",
         pixelsAt(fixture::bmpFile({.bits = 32,
                                    .headerSize = 124,
                                    .compression = 3,
                                    .masks = {0xFF0000, 0xFF00, 0xFF},
                                    .pixels = Bytes(4)}),
                  14 + 56),
         HOST_ERR_INPUT, "pixels begin at byte 70, inside its header"},
        {"pixels where the colour table begins",
         pixelsAt(fixture::bmpFile({.bits = 8, .palette = {NAVY, GOLD}, .pixels = Bytes(4)}), 14 + 40),
         HOST_ERR_INPUT, "has no colour table"},
        {"a header of 65 bytes", fixture::bmpFile({.headerSize = 65, .pixels = Bytes(4)}), HOST_ERR_INPUT,
         "unknown size of 65 bytes"},
        {"OS/2 1.x header cut short", cut(core, 14 + 8), HOST_ERR_INPUT, "ends inside its header"},
        {"OS/2 1.x table cut short",
         cut(fixture::bmpFile({.bits = 8, .headerSize = 12, .palette = {NAVY, GOLD}, .pixels = Bytes(4)}),
             14 + 12 + 4),
         HOST_ERR_INPUT, "ends inside its colour table"},
        {"OS/2 1.x pixels cut short", cut(core, core.size() - 1), HOST_ERR_INPUT,
         "ends before its pixels do"},
        // Sizes are judged from the header alone: neither file holds a single pixel.
        {"OS/2 1.x header claiming 65535 x 65535", cut(hugeCore, 14 + 12), HOST_ERR_TOO_LARGE,
         "too large to save (65535 x 65535, 24 bits per pixel)"},
        {"RLE8 claiming 60000 x 60000",
         fixture::bmpFile({.width = 60000, .height = 60000, .bits = 8, .compression = 1, .palette = {NAVY}}),
         HOST_ERR_TOO_LARGE, "too large to save (60000 x 60000, 8 bits per pixel)"},
        {"a damaged PNG inside",
         fixture::bmpFile(
             {.bits = 0, .compression = 5, .pixels = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}}),
         HOST_ERR_INPUT, "the PNG file cannot be read"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Picture picture = decodeBmpFile(c.file);
            ADD_FAILURE() << "read as " << picture.width << " x " << picture.height;
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace

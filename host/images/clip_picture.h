// Which entry of a clipboard file is its picture, for every host that shows one. The module
// draws bitmaps, DIBs and texts; a private format registered under a picture file's name (a PNG,
// a JFIF, a GIF, image/...) holds a file the module cannot read, which the readers clp encode
// uses decode here, in the host. Files the designed module accepts keep its choice; otherwise the
// picture is the first entry in directory order that can be drawn, since writers list their
// richest form first. With the designed module, which reads only what it was designed to read,
// the picture is always the module's.
// Plain functions over the file and report they are given: any thread may call them at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clip/clip_layout.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/load_budget.h"
#include "host/toolkit/picture.h"

namespace images {

// Whether an entry is a private format (0xC000 and up) stored under one of the names a picture
// file is registered under: "PNG", "JFIF", "GIF", "image/png", "image/jpeg", "image/gif",
// "image/bmp".
bool isPictureEntry(const toolkit::ClipDirectory& directory, const ClipDirEntry& entry);

// The entry's stored bytes, whole. Throws ToolkitError: HOST_ERR_TOO_LARGE beyond the host's
// limit on a load, FILTER_ERR_READ, in the module's words, when the file ends first.
std::vector<uint8_t> entryBytes(const toolkit::KernelFile& file, const ClipDirEntry& entry);

// A picture read from a file, made one every host takes as it takes a loaded one: every row held,
// at 1, 4, 8 or 24 bits; anything else becomes 24 bits, top row first.
toolkit::Picture loadedLikePicture(toolkit::Picture picture);

struct EntryPicture {
    size_t entry = 0;          // its place in the directory
    std::string_view format;   // the reader that decoded it: "PNG", "BMP", "JPEG", "GIF"
    toolkit::Picture picture;  // as loadedLikePicture makes it
};

// The picture file a picture entry holds, decoded. Throws ToolkitError as entryBytes does,
// HOST_ERR_INPUT when it holds no file the readers know, or what the reader throws.
EntryPicture decodePictureEntry(const toolkit::KernelFile& file, const toolkit::ClipDirectory& directory,
                                size_t entry);

// The picture entry that is the probed file's picture, decoded; none when the picture is the
// module's (as probed, whatever the probe said). A picture entry whose bytes do not decode cannot
// be drawn, and the choice goes on past it. Before a picture entry is decoded, what the decoding
// takes (its bytes and its picture at 24 bits) is held to budgetBytes: beyond it, throws
// ToolkitError(HOST_ERR_TOO_LARGE) naming the entry, the picture's size, the bytes needed and the
// budget, budgetName saying whose it is.
std::optional<EntryPicture> chooseEntryPicture(const toolkit::FilterModule& module,
                                               const std::filesystem::path& file,
                                               const toolkit::ProbeReport& probe,
                                               uint64_t budgetBytes = toolkit::LOAD_BUDGET_NONE,
                                               const std::string& budgetName = "the memory budget");

// The width and height a PNG, BMP, JPEG or GIF file's header states; none when it states none.
std::optional<std::pair<int32_t, int32_t>> pictureFileSize(std::span<const uint8_t> bytes);

// The picture at width x height (each at least 1) by the rule a scaled load keeps: each pixel the
// one nearest the centre of the area it covers, at the picture's depth and with its palette.
toolkit::Picture scaledPicture(const toolkit::Picture& picture, int32_t width, int32_t height);

// What a load of the decoded picture at that output holds at once: the picture, its copy at the
// output's size, and the caller's output; saturating.
uint64_t entryLoadBytesNeeded(const EntryPicture& picture, const toolkit::LoadOutput& output);

// Throws ToolkitError(HOST_ERR_TOO_LARGE) in checkLoadBudget's words when entryLoadBytesNeeded
// exceeds the budget.
void checkEntryLoadBudget(const EntryPicture& picture, const toolkit::LoadOutput& output,
                          uint64_t budgetBytes, const std::string& budgetName = "the memory budget");

// "PNG in entry 0": where the picture came from, for a report line.
std::string entryPictureText(const EntryPicture& picture);

}  // namespace images

// Writing an output file so that it is either left as it was or holds the whole new content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

// Writes the parts, one after another, to a new temporary file beside path, flushes it to disk
// and renames it over path; on any failure the temporary file is removed and path is untouched.
// Throws ToolkitError(HOST_ERR_OUTPUT) with the system's reason.
void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::span<const uint8_t>> parts);

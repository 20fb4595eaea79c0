// Writing an output file so that it is either left as it was or holds the whole new content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>

// Writes the parts, one after another, to a new temporary file beside path, flushes it to disk
// and renames it over path; on any failure the temporary file is removed and path is untouched.
// Throws ToolkitError(HOST_ERR_OUTPUT) with the system's reason.
void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::span<const uint8_t>> parts);

// The same for a file that another writer fills by its name (a filter module's save): fill gets
// the temporary file's path, and whatever it throws leaves path untouched.
void fillFileAtomically(const std::filesystem::path& path,
                        const std::function<void(const std::filesystem::path& temporary)>& fill);

// What the clp commands share: exit codes, option parsing, error lines, opening the module.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/toolkit/filter_module.h"

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

using Arguments = std::span<const std::string_view>;

// The module clp uses unless --module names another: the one beside the clp program.
std::filesystem::path defaultModulePath();

// Reads --module PATH or --module=PATH at args[at], moving at past what it took. Returns false
// when args[at] is not that option; sets problem when it is, but without a path.
bool takeModuleOption(Arguments args, size_t& at, std::filesystem::path& module, std::string& problem);

// Prints "clp: PROBLEM (usage: USAGE)" on stderr and returns EXIT_USAGE.
int usageError(std::string_view problem, std::string_view usage);

// Prints "clp: FILE: MESSAGE (CODE_NAME)" on stderr.
void reportFailure(const std::filesystem::path& file, const std::string& message, int32_t code);

// Whether both paths name one existing file, so that writing one would destroy the other.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The module, or nullptr after reporting why it could not be loaded.
std::unique_ptr<FilterModule> openModule(const std::filesystem::path& path);

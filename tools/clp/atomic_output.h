// Writing an output file so that it is either left as it was or holds the whole new content.
// One AtomicOutput belongs to one thread; creating and committing outputs from several threads
// at once is safe. handleInterruptions is called once, before the program starts any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace clp {

// An output made before the work that produces its content, so that an output that cannot be
// written is refused at once instead of after all the work. The new content waits in a
// temporary file in the output's folder until commit() puts it in place; until then the output
// is untouched, and an output that is never committed leaves nothing behind, even when SIGINT,
// SIGTERM or SIGHUP ends the process, once the program called handleInterruptions. Through a
// symbolic link, or a chain of them, the file it points to is replaced, or made where it is
// missing, as a shell's redirection makes it, and the link stays a link; a replaced file keeps
// its permissions and, where the process may give them, its owner and group. A FIFO or
// character device is written as it is, since renaming over it would destroy it; any other file
// that is not a regular one is refused.
// Thrown for an output that is to be kept when it exists, found so when it is made or when the
// new content is put in place: the file there is left exactly as it was.
class OutputExists : public std::runtime_error {
public:
    OutputExists() : std::runtime_error("exists, kept (--no-clobber)") {}
};

class AtomicOutput {
public:
    // What happens to a file that is already where the output goes: it is replaced, or it is
    // kept (clp's --no-clobber), also when it appears while the new content is being written.
    enum class Existing { Replace, Keep };

    // Where the content waits: in a file with no name, which the system removes with the process
    // however it ends; in a hidden file beside the output, where the file system cannot make an
    // unnamed one; or, for a FIFO or a device, nowhere, since it goes straight to it.
    enum class Staging { Unnamed, Named, Direct };

    // Checks the output and makes the temporary file. Throws ToolkitError(HOST_ERR_OUTPUT) with
    // the reason when the output is a folder or another special file, its name is too long for
    // its folder, its folder cannot take a new file, or it is a link to a file whose folder is
    // missing. Preferring Named skips the unnamed file, as on a file system that cannot make
    // one, so that this fallback can be tested anywhere.
    explicit AtomicOutput(const std::filesystem::path& path, Staging preferred = Staging::Unnamed);
    // With Existing::Keep, throws OutputExists when any file (a FIFO or a device too) is there.
    AtomicOutput(const std::filesystem::path& path, Existing existing, Staging preferred = Staging::Unnamed);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Appends bytes to the new content; a short or failed write throws.
    void write(std::span<const uint8_t> bytes);

    // For a writer that opens the file by its name (a filter module's save): fill gets a name
    // that opens the new content, and may create and truncate it.
    void fill(const std::function<void(const std::filesystem::path& name)>& fill);

    // When commit makes the new content durable: at once, with a flush of the file and of its
    // folder, or later, for a batch that makes all its outputs durable at once with
    // makeDurable() and pays one flush of the disk instead of one per file.
    enum class Durability { Now, Deferred };

    // Flushes the new content to disk (unless deferred) and puts it in place of the output.
    // Throws ToolkitError(HOST_ERR_OUTPUT) and leaves the output as it was when that fails. An
    // output kept when it exists is put in place by a link or a rename that never replaces, so a
    // file that appeared there meanwhile stays and commit throws OutputExists.
    void commit(Durability durability = Durability::Now);

    Staging staging() const { return staging_; }

    // Whether the file opened for the output is a terminal, told by the open file itself so that
    // no name or link can hide one: a program writing a picture refuses it before writing.
    bool isTerminal() const;

private:
    void createTemporary(Staging preferred);
    void nameTemporary();
    void putInPlaceWithoutReplacing();
    void giveReplacedFilesOwnerAndPermissions();
    void discard() noexcept;

    std::filesystem::path target_;  // the file that is replaced: through links, the one they name
    std::filesystem::path folder_;  // the target's folder
    std::string name_;              // the target's name in that folder
    int folderFd_ = -1;
    int fd_ = -1;
    std::string temporaryName_;  // the temporary file's name in the folder, once it has one
    Staging staging_ = Staging::Unnamed;
    Existing existing_ = Existing::Replace;
};

// Hands SIGINT, SIGTERM and SIGHUP, those of them that would end the process by default, to a
// thread of their own, which ends the process of that signal once no temporary file is being
// made, named or put in place, and every named one is removed: outputs already in place stay,
// and none is ever left half written. Called from the main thread before it starts any other
// (which then hold the signals back as it does); later calls change nothing. Without it, an
// interruption ends the process at once and leaves any named temporary file behind.
void handleInterruptions();

// Makes every file written so far to the file systems that hold these outputs durable, with one
// syncfs of each file system, as the end of a batch whose outputs were committed with
// Durability::Deferred. Throws ToolkitError(HOST_ERR_OUTPUT) naming the output whose file
// system could not be flushed.
void makeDurable(const std::vector<std::filesystem::path>& outputs);

}  // namespace clp

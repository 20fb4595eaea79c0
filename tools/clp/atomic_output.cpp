#include "tools/clp/atomic_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/error_text.h"

namespace clp {

using namespace toolkit;

namespace {

[[noreturn]] void failOutput(const std::string& what, const std::string& why)
{
    throw ToolkitError(HOST_ERR_OUTPUT, "cannot " + what + ": " + why);
}

[[noreturn]] void failOutput(const std::string& what, int error) { failOutput(what, errorText(error)); }

// ---- temporary files that an interruption removes ----

constexpr int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};

// A named temporary file: its name in the folder that folder is open on, or an empty name for
// none. The name is held in place, so that recording it never needs memory.
struct Temporary {
    int folder = -1;
    char name[32] = {};
};

// Every named temporary file of the process, and the changes to them under way. Whoever creates,
// links, renames or removes one does it between begin() and end(), which records what it became;
// the interruption thread alone reads the list, once no change is under way and none can begin,
// so the files it removes are exactly those that exist.
class Temporaries {
public:
    // Makes room for owner's file before the change, so that end() cannot fail. Waits for good
    // once an interruption came: the process is then about to end.
    void begin(const AtomicOutput* owner)
    {
        std::unique_lock lock(mutex_);
        allowed_.wait(lock, [&] { return !interrupted_; });
        files_.try_emplace(owner);
        ++changing_;
    }

    // What the change left: owner's temporary file, or none when name is empty.
    void end(const AtomicOutput* owner, int folder, const std::string& name) noexcept
    {
        const std::lock_guard lock(mutex_);
        --changing_;
        const auto file = files_.find(owner);
        if (name.empty() || name.size() >= sizeof file->second.name) {
            files_.erase(file);
        } else {
            file->second.folder = folder;
            name.copy(file->second.name, name.size());
            file->second.name[name.size()] = '\0';
        }
        if (changing_ == 0) settled_.notify_all();
    }

    // Stops every change from beginning, waits for those under way, removes every file, and
    // returns holding the lock for good, so that nothing is created or put in place after.
    void removeAllForInterruption()
    {
        std::unique_lock lock(mutex_);
        interrupted_ = true;
        settled_.wait(lock, [&] { return changing_ == 0; });
        for (const auto& [owner, file] : files_) unlinkat(file.folder, file.name, 0);
        lock.release();
    }

private:
    std::mutex mutex_;
    std::condition_variable allowed_;  // never notified: what waits on it waits for the end
    std::condition_variable settled_;
    bool interrupted_ = false;
    unsigned changing_ = 0;
    std::map<const AtomicOutput*, Temporary> files_;
};

// Never destroyed, so that an interruption while the process exits finds it whole.
Temporaries& temporaries()
{
    static Temporaries* const all = new Temporaries;
    return *all;
}

// One creation, link, rename or removal of a named temporary file, recorded when it ends,
// whether the call succeeded or threw.
class TemporaryChange {
public:
    TemporaryChange(const AtomicOutput* owner, int folder, const std::string& name)
        : owner_(owner), folder_(folder), name_(name)
    {
        temporaries().begin(owner);
    }
    ~TemporaryChange() { temporaries().end(owner_, folder_, name_); }
    TemporaryChange(const TemporaryChange&) = delete;
    TemporaryChange& operator=(const TemporaryChange&) = delete;

private:
    const AtomicOutput* owner_;
    int folder_;
    const std::string& name_;  // the owner's temporary file's name, as the change leaves it
};

[[noreturn]] void endOnInterruption(int signal)
{
    temporaries().removeAllForInterruption();
    // Dying of the signal itself tells the parent what happened, as if no one had caught it.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);
}

// ---- names ----

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the file open as fd can be opened again by the name /proc gives it, as an unnamed
// file must be for a writer that opens its output by name, and for the link that names it.
bool reopensByName(int fd)
{
    struct stat byDescriptor, byName;
    return fstat(fd, &byDescriptor) == 0 && stat(descriptorPath(fd).c_str(), &byName) == 0 &&
           byDescriptor.st_dev == byName.st_dev && byDescriptor.st_ino == byName.st_ino;
}

// The errors of a file system or kernel that cannot make unnamed files, where a named one is
// the way; any other error would stop a named file too.
bool refusesUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// A hidden name of fixed length, so that any name the output may have, it may have too.
std::string temporaryName(std::random_device& random)
{
    char name[24];
    std::snprintf(name, sizeof name, ".clp-%08x.tmp", static_cast<unsigned>(random()));
    return name;
}

constexpr int NAME_ATTEMPTS = 100;

// As many links as the system follows for one name before it gives up with ELOOP.
constexpr int MOST_LINKS = 40;

// The file that writing to path makes or replaces, as the system's open finds it: path itself
// unless it is a symbolic link, else where its chain of links ends, each relative target taken
// from the folder of the link that holds it. That end need not exist: a link to a missing file
// names the file to make. throughLink tells whether any link was followed.
std::filesystem::path followLinks(const std::filesystem::path& path, bool& throughLink)
{
    std::filesystem::path current = path;
    for (int followed = 0;; ++followed) {
        struct stat entry;
        // A name that cannot be looked at is left for the check of the output to report.
        if (lstat(current.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return current;
        if (followed == MOST_LINKS) failOutput("write it", ELOOP);
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) failOutput("write it", error.value());
        throughLink = true;
        if (target.is_absolute()) {
            current = target;
            continue;
        }
        // The link's folder by its real name keeps a long chain's path from growing with each hop.
        const std::filesystem::path folder =
            std::filesystem::canonical(current.has_parent_path() ? current.parent_path() : ".", error);
        if (error) failOutput("write it", error.value());
        current = folder / target;
    }
}

const char* specialFileKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISBLK(mode)) return "it is a block device";
    return "it is not a regular file";
}

}  // namespace

void handleInterruptions()
{
    static std::once_flag handled;
    std::call_once(handled, [] {
        sigset_t taken;
        sigemptyset(&taken);
        for (int signal : INTERRUPTIONS) {
            // A program started with one ignored (as nohup does) or handled keeps it so.
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
                current.sa_handler == SIG_DFL)
                sigaddset(&taken, signal);
        }
        if (sigisemptyset(&taken)) return;
        // Held back in the thread that starts every other, so that each inherits the mask and
        // the thread below alone takes them.
        pthread_sigmask(SIG_BLOCK, &taken, nullptr);
        try {
            std::thread([taken] {
                int signal = 0;
                while (sigwait(&taken, &signal) != 0) {}
                endOnInterruption(signal);
            }).detach();
        } catch (const std::system_error&) {
            // Without the thread the signals end the process at once, as they did before.
            pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        }
    });
}

AtomicOutput::AtomicOutput(const std::filesystem::path& path, Staging preferred)
    : AtomicOutput(path, Existing::Replace, preferred)
{
}

AtomicOutput::AtomicOutput(const std::filesystem::path& path, Existing existing, Staging preferred)
    : existing_(existing)
{
    try {
        bool throughLink = false;
        target_ = followLinks(path, throughLink);
        folder_ = target_.has_parent_path() ? target_.parent_path() : ".";
        name_ = target_.filename().string();
        struct stat there;
        if (stat(target_.c_str(), &there) == 0) {
            if (existing_ == Existing::Keep) throw OutputExists();
            if (S_ISFIFO(there.st_mode) || S_ISCHR(there.st_mode)) {
                // Like cp: the reader of a FIFO or the device gets the bytes; nothing is renamed.
                do {
                    fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
                } while (fd_ < 0 && errno == EINTR);
                if (fd_ < 0) failOutput("open it for writing", errno);
                staging_ = Staging::Direct;
                return;
            }
            if (!S_ISREG(there.st_mode)) failOutput("replace it", specialFileKind(there.st_mode));
        } else if (errno != ENOENT) {
            failOutput("write it", errno);
        }
        folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Through a link, a missing folder fails as a shell's redirection to that link does.
        if (folderFd_ < 0 && throughLink && errno == ENOENT) failOutput("create it", ENOENT);
        if (folderFd_ < 0) failOutput("create a temporary file beside it", errno);
        // An unnamed file would take any name until the rename refused it after all the work.
        const long longestName = fpathconf(folderFd_, _PC_NAME_MAX);
        if (name_.size() > static_cast<size_t>(longestName > 0 ? longestName : NAME_MAX))
            failOutput("create it", ENAMETOOLONG);
        createTemporary(preferred);
    } catch (...) {
        discard();
        throw;
    }
}

AtomicOutput::~AtomicOutput() { discard(); }

void AtomicOutput::createTemporary(Staging preferred)
{
    if (preferred == Staging::Unnamed) {
        fd_ = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 && reopensByName(fd_)) {
            staging_ = Staging::Unnamed;
            return;
        }
        if (fd_ < 0 && !refusesUnnamedFiles(errno)) failOutput("create a temporary file beside it", errno);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    staging_ = Staging::Named;
    std::random_device random;
    const TemporaryChange change(this, folderFd_, temporaryName_);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = temporaryName(random);
        fd_ = openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporaryName_ = name;
            return;
        }
        if (errno != EEXIST) failOutput("create a temporary file beside it", errno);
    }
    failOutput("create a temporary file beside it", EEXIST);
}

void AtomicOutput::write(std::span<const uint8_t> bytes)
{
    if (fd_ < 0) failOutput("write it", "it was already put in place");
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) failOutput("write it", errno);
        if (written == 0) failOutput("write it", "the system took none of the bytes");
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

bool AtomicOutput::isTerminal() const { return staging_ == Staging::Direct && fd_ >= 0 && isatty(fd_) == 1; }

void AtomicOutput::fill(const std::function<void(const std::filesystem::path& name)>& fill)
{
    if (fd_ < 0) failOutput("write it", "it was already put in place");
    switch (staging_) {
    case Staging::Unnamed: fill(descriptorPath(fd_)); break;
    case Staging::Named: fill(folder_ / temporaryName_); break;
    // The very FIFO or device that was checked, even if its name changed since.
    case Staging::Direct:
        fill(reopensByName(fd_) ? std::filesystem::path(descriptorPath(fd_)) : target_);
        break;
    }
}

void AtomicOutput::commit(Durability durability)
{
    if (fd_ < 0) failOutput("put it in place", "it was already put in place");
    if (staging_ == Staging::Direct) {
        // A FIFO or a device has no disk to flush to; a write it refused shows at the close at last.
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) failOutput("write it", errno);
        return;
    }
    if (existing_ == Existing::Replace) giveReplacedFilesOwnerAndPermissions();
    if (durability == Durability::Now && fsync(fd_) != 0) failOutput("write it to disk", errno);
    if (existing_ == Existing::Keep) {
        putInPlaceWithoutReplacing();
    } else {
        if (staging_ == Staging::Unnamed) nameTemporary();
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) failOutput("write it", errno);
        const TemporaryChange change(this, folderFd_, temporaryName_);
        if (renameat(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str()) != 0)
            failOutput("put it in place", errno);
        temporaryName_.clear();
    }
    if (durability == Durability::Deferred) return;
    // The rename reaches the disk with the folder's own entry.
    const int folder = openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// A link cannot replace a file, so the unnamed file gets a hidden name first, which the rename
// then puts over the output.
void AtomicOutput::nameTemporary()
{
    std::random_device random;
    const TemporaryChange change(this, folderFd_, temporaryName_);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = temporaryName(random);
        if (linkat(AT_FDCWD, descriptorPath(fd_).c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporaryName_ = name;
            return;
        }
        if (errno != EEXIST) failOutput("put it in place", errno);
    }
    failOutput("put it in place", EEXIST);
}

// A link fails rather than replace what is there, and gives the unnamed file its name at once;
// a named temporary file is renamed with RENAME_NOREPLACE, or, where the file system cannot do
// that, linked and then removed.
void AtomicOutput::putInPlaceWithoutReplacing()
{
    const auto kept = [](int error) {
        if (error == EEXIST) throw OutputExists();
        failOutput("put it in place", error);
    };
    if (staging_ == Staging::Unnamed) {
        if (linkat(AT_FDCWD, descriptorPath(fd_).c_str(), folderFd_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
            kept(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) failOutput("write it", errno);
    if (staging_ == Staging::Unnamed) return;
    const TemporaryChange change(this, folderFd_, temporaryName_);
    if (renameat2(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        temporaryName_.clear();
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) kept(errno);
    if (linkat(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str(), 0) != 0) kept(errno);
    unlinkat(folderFd_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
}

// The owner goes first: changing it may clear the set-user-ID and set-group-ID bits that the
// permissions then give back.
void AtomicOutput::giveReplacedFilesOwnerAndPermissions()
{
    struct stat existing;
    if (fstatat(folderFd_, name_.c_str(), &existing, 0) != 0 || !S_ISREG(existing.st_mode)) return;
    // Only a privileged process may give a file away; others keep at least the group if theirs.
    if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
        if (errno != EPERM) failOutput("give it the owner of the file it replaces", errno);
        if (fchown(fd_, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM)
            failOutput("give it the group of the file it replaces", errno);
    }
    if (fchmod(fd_, existing.st_mode & 07777) != 0)
        failOutput("give it the permissions of the file it replaces", errno);
}

void AtomicOutput::discard() noexcept
{
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporaryName_.empty()) {
        const TemporaryChange change(this, folderFd_, temporaryName_);
        unlinkat(folderFd_, temporaryName_.c_str(), 0);
        temporaryName_.clear();
    }
    if (folderFd_ >= 0) close(folderFd_);
    folderFd_ = -1;
}

void makeDurable(const std::vector<std::filesystem::path>& outputs)
{
    std::vector<dev_t> flushed;
    for (const std::filesystem::path& output : outputs) {
        // A FIFO or a device was written straight to it and has nothing on a disk to flush.
        struct stat written;
        if (stat(output.c_str(), &written) != 0 || !S_ISREG(written.st_mode)) continue;
        if (std::find(flushed.begin(), flushed.end(), written.st_dev) != flushed.end()) continue;
        const int fd = open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw ToolkitError(HOST_ERR_OUTPUT, output.string() + ": cannot open it: " + errorText(errno));
        const int synced = syncfs(fd);
        const int error = errno;
        close(fd);
        if (synced != 0)
            throw ToolkitError(HOST_ERR_OUTPUT,
                               output.string() + ": cannot write it to disk: " + errorText(error));
        flushed.push_back(written.st_dev);
    }
}

}  // namespace clp

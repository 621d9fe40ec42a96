#include "util/sys/file_replacement.hpp"
#include "util/sys/written_file_naming.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace yvo::sys {

namespace {

constexpr int temporary_creation_attempts = 8;
// The target's name is cut to this many bytes in the temporary's, so that
// the temporary's name fits wherever the target's does (255 bytes).
constexpr std::size_t kept_name_bytes = 200;

std::uint64_t unguessable_number() noexcept
{
    std::uint64_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number))
        return number;
    // Without the kernel's randomness the exclusive creation still keeps
    // the name from being anybody else's file.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(::getpid());
}

constexpr std::size_t number_digits = 16;
constexpr std::string_view temporary_suffix = ".tmp";

// The start of the names of temporaries and second names beside `target`.
std::string beside_prefix(const std::filesystem::path & target)
{
    return "." + target.filename().string().substr(0, kept_name_bytes) + ".";
}

// A name no other writer guesses, next to the file it will replace.
std::filesystem::path temporary_beside(const std::filesystem::path & target)
{
    return target.parent_path() /
           fmt::format("{}{:016x}{}", beside_prefix(target), unguessable_number(), temporary_suffix);
}

bool is_beside_name(std::string_view name, std::string_view prefix) noexcept
{
    if (name.size() != prefix.size() + number_digits + temporary_suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(temporary_suffix))
        return false;
    return std::ranges::all_of(name.substr(prefix.size(), number_digits),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

enum class lock_outcome : std::uint8_t
{
    held,
    // Another process held it for longer than the wait.
    held_elsewhere,
    // The system refused the lock (a file system without locks, say).
    refused,
};

// Takes `kind` (LOCK_EX or LOCK_SH) on the descriptor, waiting at most
// what is `left` of the replacement's lock wait, and takes from it the time
// it waited: another process may hold a lock there for as long as it likes
// (any local user who can read a folder can lock it, and an old file of
// mode 0644 too), so that the call must not wait on it for ever, nor for
// the whole wait at each of its steps. A lock free at once takes nothing.
// Keeps errno.
lock_outcome lock_within(int descriptor, int kind, std::chrono::steady_clock::duration & left) noexcept
{
    const int saved = errno;
    std::optional<std::chrono::steady_clock::time_point> started;
    auto pause = std::chrono::milliseconds{1};
    lock_outcome outcome = lock_outcome::held;
    while (::flock(descriptor, kind | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            outcome = lock_outcome::refused;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!started) started = now;
        const auto deadline = *started + left;
        if (now >= deadline) {
            outcome = lock_outcome::held_elsewhere;
            break;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    if (started)
        left = std::max(std::chrono::steady_clock::duration::zero(),
                        left - (std::chrono::steady_clock::now() - *started));
    errno = saved;
    return outcome;
}

// The folder of a replaced file, locked (flock) for the steps of a
// replacement that depend on what a name holds there: taking a second name
// and renaming over the target, looking at the target and undoing, making a
// temporary, removing the names a dead writer left. Replacements in every
// process run those steps one at a time; each step is short (no flush runs
// under the lock). A folder that cannot be opened or locked runs them
// unlocked, as they would alone; a lock another process holds longer than
// what is left of the wait is `held_elsewhere()`, which the step decides
// about.
class folder_lock
{
  public:
    folder_lock(const std::filesystem::path & file, std::chrono::steady_clock::duration & wait) noexcept
    {
        const std::filesystem::path folder = file.parent_path();
        descriptor_.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (descriptor_.get() < 0) return;
        held_elsewhere_ = lock_within(descriptor_.get(), LOCK_EX, wait) == lock_outcome::held_elsewhere;
        if (held_elsewhere_) descriptor_.reset();
    }
    ~folder_lock()
    {
        const int saved = errno;
        descriptor_.reset();
        errno = saved;
    }
    folder_lock(const folder_lock &) = delete;
    folder_lock & operator=(const folder_lock &) = delete;

    bool held_elsewhere() const noexcept { return held_elsewhere_; }

  private:
    file_descriptor descriptor_;
    bool held_elsewhere_ = false;
};

// A live replacement holds a shared lock on its temporary and on the second
// name it keeps, for as long as they are its own: a name beside the target
// that nobody holds was left by a writer that died (a crash, a kill while
// the step that needed the second name waited). Called with the folder
// locked. The temporary is this process's own (mode 0600), but the second
// name is the replaced file, which another process may hold locked: 0, or
// lock_held_elsewhere when it did for longer than what is left of `wait`.
int hold_while_pending(int descriptor, std::chrono::steady_clock::duration & wait) noexcept
{
    return lock_within(descriptor, LOCK_SH, wait) == lock_outcome::held_elsewhere ? lock_held_elsewhere : 0;
}

// Removes the temporaries and second names beside `target` that no live
// replacement holds: a second name keeps the replaced file (an old key, in
// its old mode) under a hidden name for ever otherwise. Called with the
// folder locked; errors leave a name as it is.
void remove_abandoned_names(const std::filesystem::path & target) noexcept
{
    try {
        const std::string prefix = beside_prefix(target);
        const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        std::error_code failed;
        std::vector<std::filesystem::path> abandoned;
        for (std::filesystem::directory_iterator entry{folder, failed}, end; !failed && entry != end;
             entry.increment(failed)) {
            if (!is_beside_name(entry->path().filename().native(), prefix)) continue;
            const file_descriptor found{
                ::open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
            struct stat status
            {
            };
            if (found.get() < 0 || ::fstat(found.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            if (::flock(found.get(), LOCK_EX | LOCK_NB) == 0) abandoned.push_back(entry->path());
        }
        for (const auto & name : abandoned)
            (void)::unlink(name.c_str());
    } catch (...) {
        // Out of memory: the names stay for the next replacement.
    }
}

bool same_file(const struct stat & status, std::uint64_t device, std::uint64_t inode) noexcept
{
    return static_cast<std::uint64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode;
}

// Flushes the folder that holds a renamed file, so that the new name
// outlives a crash. The file is in place whatever this says.
void sync_folder_of(const std::filesystem::path & path) noexcept
{
    const std::filesystem::path folder = path.parent_path();
    const file_descriptor descriptor{
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (descriptor.get() >= 0) (void)replacement_system_calls().sync(descriptor.get());
}

int fsync_of_replacement(int descriptor) noexcept
{
    return ::fsync(descriptor);
}

int removal_of_temporary(const char * path) noexcept
{
    return ::unlink(path);
}

int write_back_of_replacement(int descriptor, std::uint64_t offset, std::uint64_t length) noexcept
{
    return ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE);
}

} // namespace

replacement_calls & replacement_system_calls() noexcept
{
    static replacement_calls calls{fsync_of_replacement, system_rename, write_back_of_replacement,
                                   removal_of_temporary};
    return calls;
}

void start_write_back(int descriptor, std::uint64_t offset, std::uint64_t length) noexcept
{
    if (length == 0) return;
    const int saved = errno;
    (void)replacement_system_calls().start_write_back(descriptor, offset, length);
    errno = saved;
}

file_refusal check_replacement_target(const std::filesystem::path & target, bool writable) noexcept
{
    // O_PATH: the file is looked at, never opened for its content (a FIFO
    // would wait, a device might act), and a link is taken as itself.
    const file_descriptor found{::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (found.get() < 0) return errno == ENOENT ? file_refusal{} : system_refusal(errno);
    struct stat status
    {
    };
    if (::fstat(found.get(), &status) != 0) return system_refusal(errno);
    if (S_ISLNK(status.st_mode)) return {.what = file_refusal::kind::symbolic_link, .mode = status.st_mode};
    if (!S_ISREG(status.st_mode)) return {.what = file_refusal::kind::not_regular, .mode = status.st_mode};
    if (writable) {
        const file_descriptor opened{
            ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        if (opened.get() < 0)
            return errno == ELOOP ? file_refusal{.what = file_refusal::kind::symbolic_link}
                                  : system_refusal(errno);
    }
    return {};
}

int file_replacement::create(const std::filesystem::path & target) noexcept
{
    discard();
    try {
        target_ = target;
        const folder_lock lock{target, lock_wait_left_};
        if (lock.held_elsewhere()) return lock_held_elsewhere;
        remove_abandoned_names(target);
        for (int attempt = 0; attempt < temporary_creation_attempts; ++attempt) {
            temporary_ = temporary_beside(target);
            descriptor_.reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
            if (fd() >= 0) {
                // Its own file, which nobody else can open: never held.
                (void)hold_while_pending(fd(), lock_wait_left_);
                break;
            }
            if (errno != EEXIST) break;
        }
    } catch (const std::bad_alloc &) {
        temporary_.clear();
        return ENOMEM;
    }
    if (fd() < 0) {
        const int error = error_or_io(errno);
        temporary_.clear();
        return error;
    }
    // The creation mode was narrowed by the process's file-creation mask.
    if (::fchmod(fd(), S_IRUSR | S_IWUSR) != 0) {
        const int error = error_or_io(errno);
        discard();
        return error;
    }
    return 0;
}

int file_replacement::commit() noexcept
{
    return commit_keeping(false);
}

int file_replacement::commit_restorable() noexcept
{
    return commit_keeping(true);
}

int file_replacement::commit_keeping(bool keep_replaced) noexcept
{
    if (fd() < 0) return EBADF;
    if (keep_replaced) forget_replaced();
    const replacement_calls & calls = replacement_system_calls();
    // The bytes reach the device before the new name does: a crash after the
    // rename must not leave an empty or partial file under the target's name.
    int error = calls.sync(fd()) == 0 ? 0 : error_or_io(errno);
    {
        // The file replaced gets its second name, and the new one the
        // target's, in one step no other replacement of the folder comes
        // between.
        const folder_lock lock{target_, lock_wait_left_};
        if (error == 0 && lock.held_elsewhere()) error = lock_held_elsewhere;
        if (error == 0 && keep_replaced) error = keep_second_name();
        struct stat status
        {
        };
        if (error == 0 && ::fstat(fd(), &status) != 0) error = error_or_io(errno);
        written_device_ = static_cast<std::uint64_t>(status.st_dev);
        written_inode_ = static_cast<std::uint64_t>(status.st_ino);
        // A close that fails may have lost written bytes (a network file
        // system reports them there).
        if (::close(descriptor_.release()) != 0 && error == 0) error = error_or_io(errno);
        if (error == 0)
            error = name_written_file(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                                      written_device_, written_inode_, calls.rename);
        // The temporary's name holds the file another user put there.
        if (error == swapped_before_naming || error == swapped_in_place) temporary_.clear();
        if (error != 0) {
            discard();
            forget_replaced();
        }
    }
    if (error != 0) return error;
    temporary_.clear();
    sync_folder_of(target_);
    restorable_ = keep_replaced;
    return 0;
}

int file_replacement::keep_second_name() noexcept
{
    try {
        for (int attempt = 0; attempt < temporary_creation_attempts; ++attempt) {
            replaced_ = temporary_beside(target_);
            // A hard link never follows a link at the target (the target was
            // checked to be a regular file or nothing).
            if (::link(target_.c_str(), replaced_.c_str()) == 0) {
                held_replaced_.reset(
                    ::open(replaced_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                if (held_replaced_.get() >= 0)
                    if (const int held = hold_while_pending(held_replaced_.get(), lock_wait_left_);
                        held != 0) {
                        (void)::unlink(replaced_.c_str());
                        replaced_.clear();
                        held_replaced_.reset();
                        return held;
                    }
                return 0;
            }
            const int error = errno;
            replaced_.clear();
            if (error == ENOENT) return 0;
            if (error != EEXIST) return error_or_io(error);
        }
        return EEXIST;
    } catch (const std::bad_alloc &) {
        replaced_.clear();
        return ENOMEM;
    }
}

int file_replacement::flush() noexcept
{
    if (fd() < 0) return EBADF;
    return replacement_system_calls().sync(fd()) == 0 ? 0 : error_or_io(errno);
}

int file_replacement::restore_replaced() noexcept
{
    if (!restorable_) return 0;
    restorable_ = false;
    int error = 0;
    bool undone = false;
    {
        // Only the file this replacement wrote is taken back: another
        // replacement of the same path may have put its own there since,
        // which stays (and this one's is gone already). A lock held
        // elsewhere beyond the wait does not keep the old file from coming
        // back: the look at the target still tells whose file is there.
        const folder_lock lock{target_, lock_wait_left_};
        struct stat status
        {
        };
        if (::lstat(target_.c_str(), &status) == 0 && same_file(status, written_device_, written_inode_)) {
            const int result = replaced_.empty()
                                   ? ::unlink(target_.c_str())
                                   : replacement_system_calls().rename(AT_FDCWD, replaced_.c_str(), AT_FDCWD,
                                                                       target_.c_str(), 0);
            error = result == 0 ? 0 : error_or_io(errno);
            undone = error == 0;
            if (undone) replaced_.clear();
        }
        forget_replaced();
    }
    if (undone) sync_folder_of(target_);
    return error;
}

void file_replacement::forget_replaced() noexcept
{
    if (!replaced_.empty()) ::unlink(replaced_.c_str());
    replaced_.clear();
    held_replaced_.reset();
    restorable_ = false;
}

int file_replacement::discard() noexcept
{
    descriptor_.reset();
    if (temporary_.empty()) return 0;
    if (replacement_system_calls().remove_temporary(temporary_.c_str()) == 0 || errno == ENOENT) {
        temporary_.clear();
        return 0;
    }
    left_behind_error_ = error_or_io(errno);
    left_behind_.swap(temporary_);
    temporary_.clear();
    return left_behind_error_;
}

std::string replacement_error_text(int error)
{
    if (error == lock_held_elsewhere)
        return "another process holds its folder, or the file it replaces, locked for longer than the "
               "time-out; nothing was written there";
    if (std::string swapped = naming_error_text(error); !swapped.empty()) return swapped;
    return std::error_code{error, std::generic_category()}.message();
}

created_folders::~created_folders()
{
    remove_made();
}

int created_folders::create(const std::filesystem::path & folder) noexcept
{
    try {
        // The missing folders, innermost first, up to the first that exists.
        std::vector<std::filesystem::path> missing;
        for (std::filesystem::path at = folder; !at.empty();) {
            struct stat status
            {
            };
            if (::lstat(at.c_str(), &status) == 0) break;
            if (errno != ENOENT) return error_or_io(errno);
            missing.push_back(at);
            std::filesystem::path above = at.parent_path();
            if (above == at) break;
            at = std::move(above);
        }
        std::reverse(missing.begin(), missing.end());
        made_.reserve(made_.size() + missing.size());
        for (const std::filesystem::path & at : missing) {
            if (::mkdir(at.c_str(), 0777) == 0) {
                made_.push_back(at);
            } else if (errno != EEXIST) {
                const int error = error_or_io(errno);
                remove_made();
                return error;
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        remove_made();
        return ENOMEM;
    }
}

void created_folders::remove_made() noexcept
{
    // Innermost first; a folder someone else filled meanwhile stays.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made)
        (void)::rmdir(made->c_str());
    made_.clear();
}

} // namespace yvo::sys

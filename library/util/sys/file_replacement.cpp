#include "util/sys/file_replacement.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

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

// A name no other writer guesses, next to the file it will replace.
std::filesystem::path temporary_beside(const std::filesystem::path & target)
{
    const std::string name = target.filename().string();
    return target.parent_path() /
           fmt::format(".{}.{:016x}.tmp", name.substr(0, kept_name_bytes), unguessable_number());
}

int error_or_io(int number) noexcept
{
    return number == 0 ? EIO : number;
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

int rename_of_replacement(const char * from, const char * to) noexcept
{
    return ::rename(from, to);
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
    static replacement_calls calls{fsync_of_replacement, rename_of_replacement, write_back_of_replacement,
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
        for (int attempt = 0; attempt < temporary_creation_attempts; ++attempt) {
            temporary_ = temporary_beside(target);
            descriptor_.reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
            if (fd() >= 0) break;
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
    if (fd() < 0) return EBADF;
    const replacement_calls & calls = replacement_system_calls();
    // The bytes reach the device before the new name does: a crash after the
    // rename must not leave an empty or partial file under the target's name.
    int error = calls.sync(fd()) == 0 ? 0 : error_or_io(errno);
    // A close that fails may have lost written bytes (a network file system
    // reports them there).
    if (::close(descriptor_.release()) != 0 && error == 0) error = error_or_io(errno);
    if (error == 0 && calls.rename(temporary_.c_str(), target_.c_str()) != 0) error = error_or_io(errno);
    if (error != 0) {
        discard();
        return error;
    }
    temporary_.clear();
    sync_folder_of(target_);
    return 0;
}

int file_replacement::flush() noexcept
{
    if (fd() < 0) return EBADF;
    return replacement_system_calls().sync(fd()) == 0 ? 0 : error_or_io(errno);
}

int file_replacement::commit_restorable() noexcept
{
    if (fd() < 0) return EBADF;
    forget_replaced();
    try {
        for (int attempt = 0; attempt < temporary_creation_attempts; ++attempt) {
            replaced_ = temporary_beside(target_);
            // A hard link never follows a link at the target (the target was
            // checked to be a regular file or nothing).
            if (::link(target_.c_str(), replaced_.c_str()) == 0) break;
            const int error = errno;
            replaced_.clear();
            if (error == ENOENT) break;
            if (error != EEXIST) {
                discard();
                return error_or_io(error);
            }
        }
    } catch (const std::bad_alloc &) {
        replaced_.clear();
        discard();
        return ENOMEM;
    }
    if (const int error = commit(); error != 0) {
        forget_replaced();
        return error;
    }
    restorable_ = true;
    return 0;
}

int file_replacement::restore_replaced() noexcept
{
    if (!restorable_) return 0;
    restorable_ = false;
    const replacement_calls & calls = replacement_system_calls();
    const int result =
        replaced_.empty() ? ::unlink(target_.c_str()) : calls.rename(replaced_.c_str(), target_.c_str());
    const int error = result == 0 ? 0 : error_or_io(errno);
    if (error == 0) {
        replaced_.clear();
        sync_folder_of(target_);
    }
    forget_replaced();
    return error;
}

void file_replacement::forget_replaced() noexcept
{
    if (!replaced_.empty()) ::unlink(replaced_.c_str());
    replaced_.clear();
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

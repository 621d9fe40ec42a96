#pragma once

// Another local user who may change a folder (its owner, or anyone when the
// folder may be written without the sticky bit) swaps the file a program
// writes there before the program names it: it renames the program's file
// away and puts a file of its own at that name, 7 bytes of mode 0644. The
// tests run as root, which gives the planted file to nobody (65534); a run
// that is not root plants a file of its own, whose inode is as foreign to
// the program's file as another user's.

#include "util/sys/file_replacement.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test {

inline constexpr std::string_view planted_bytes = "planted";
inline constexpr uid_t planted_owner = 65534;

// The name the swap moves the program's file to.
inline std::filesystem::path kept_away_name(const std::filesystem::path & path)
{
    return path.string() + ".kept-away";
}

// Renames `path` away and plants the other user's file at its name: an
// empty text, or what failed.
inline std::string swap_in_planted_file(const std::filesystem::path & path)
{
    if (::rename(path.c_str(), kept_away_name(path).c_str()) != 0)
        return fmt::format("cannot move {} away: {}", path.string(), std::strerror(errno));
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made < 0) return fmt::format("cannot plant {}: {}", path.string(), std::strerror(errno));
    const bool written = ::write(made, planted_bytes.data(), planted_bytes.size()) ==
                         static_cast<ssize_t>(planted_bytes.size());
    ::close(made);
    if (!written || ::chmod(path.c_str(), 0644) != 0)
        return fmt::format("cannot fill {}: {}", path.string(), std::strerror(errno));
    if (::geteuid() == 0 && ::chown(path.c_str(), planted_owner, planted_owner) != 0)
        return fmt::format("cannot give {} away: {}", path.string(), std::strerror(errno));
    return {};
}

// What the planted file at `where` lost that it must keep: its bytes, its
// mode and its owner.
inline std::vector<std::string> planted_file_problems(const std::filesystem::path & where)
{
    struct stat status
    {
    };
    if (::lstat(where.c_str(), &status) != 0)
        return {fmt::format("the planted file is not at {}", where.string())};
    std::vector<std::string> found;
    if ((status.st_mode & 07777) != 0644 || status.st_size != static_cast<off_t>(planted_bytes.size()))
        found.push_back(fmt::format("the planted file at {} has mode {:o} and {} bytes", where.string(),
                                    status.st_mode & 07777, status.st_size));
    if (::geteuid() == 0 && status.st_uid != planted_owner)
        found.push_back(
            fmt::format("the planted file at {} belongs to uid {}", where.string(), status.st_uid));
    return found;
}

// While it lives, the first flush of a replacement's file, which comes
// before its rename, is preceded by the swap of that file: the other user's
// move between the program's last write and its rename. Set only while no
// replacement runs (the calls are read at each use).
class replacement_swapped_by_another_user
{
  public:
    replacement_swapped_by_another_user() : previous_{sys::replacement_system_calls()}
    {
        system_ = previous_;
        swapped_.clear();
        failure_.clear();
        auto calls = previous_;
        calls.sync = swapping_sync;
        sys::replacement_system_calls() = calls;
    }
    ~replacement_swapped_by_another_user() { sys::replacement_system_calls() = previous_; }
    replacement_swapped_by_another_user(const replacement_swapped_by_another_user &) = delete;
    replacement_swapped_by_another_user & operator=(const replacement_swapped_by_another_user &) = delete;

    // The name the program wrote its file under, where the planted file
    // went; empty until the swap.
    const std::filesystem::path & swapped() const noexcept { return swapped_; }
    // What failed in the swap; empty when it went as planned.
    const std::string & failure() const noexcept { return failure_; }

  private:
    static int swapping_sync(int descriptor) noexcept
    {
        struct stat status
        {
        };
        if (swapped_.empty() && failure_.empty() && ::fstat(descriptor, &status) == 0 &&
            S_ISREG(status.st_mode)) {
            try {
                std::error_code failed;
                const auto path =
                    std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", descriptor), failed);
                failure_ =
                    failed ? "cannot find the file's name: " + failed.message() : swap_in_planted_file(path);
                if (failure_.empty()) swapped_ = path;
            } catch (...) {
                failure_ = "out of memory";
            }
        }
        return system_.sync(descriptor);
    }

    sys::replacement_calls previous_;
    static inline sys::replacement_calls system_{};
    static inline std::filesystem::path swapped_;
    static inline std::string failure_;
};

} // namespace yvo::test

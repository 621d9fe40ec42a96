#include "util/sys/written_file_naming.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yvo::sys {

namespace {

bool names_written_file(int folder, const char * name, std::uint64_t device, std::uint64_t inode) noexcept
{
    struct stat status
    {
    };
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode;
}

bool stands(int folder, const char * name) noexcept
{
    struct stat status
    {
    };
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

int error_or_io(int number) noexcept
{
    return number == 0 ? EIO : number;
}

int system_rename(int from_folder, const char * from, int to_folder, const char * to, unsigned flags) noexcept
{
    return ::renameat2(from_folder, from, to_folder, to, flags);
}

std::string naming_error_text(int error)
{
    constexpr const char * swapped =
        "another local user put a file of its own in the place of the one written "
        "before it took its name, in a folder that user may change (one it owns, "
        "or one it may write without the sticky bit)";
    constexpr const char * remedy = "write into a folder of this user's own, or a sticky one";
    if (error == swapped_before_naming)
        return std::string{swapped} + "; nothing was written there: " + remedy;
    if (error == swapped_in_place)
        return std::string{swapped} +
               ", and the file system exchanges no names: that user's file now stands there, in place of "
               "what "
               "stood there before; " +
               remedy;
    return {};
}

int name_written_file(int from_folder, const char * from, int to_folder, const char * to,
                      std::uint64_t written_device, std::uint64_t written_inode, rename_call rename) noexcept
{
    const int saved = errno;
    // A file at the target is exchanged with the one written, so that it
    // can come back; nothing there is never replaced. One that comes or
    // goes in between makes the other form the right one.
    unsigned form = stands(to_folder, to) ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    for (int attempt = 0;; ++attempt) {
        if (rename(from_folder, from, to_folder, to, form) == 0) break;
        const int error = errno;
        if (error == EINVAL && form != 0) {
            // A file system that knows neither form renames plainly.
            form = 0;
            continue;
        }
        const bool changed = (form == RENAME_EXCHANGE && error == ENOENT && !stands(to_folder, to)) ||
                             (form == RENAME_NOREPLACE && error == EEXIST);
        if (!changed || attempt >= 3) return error_or_io(error);
        form = form == RENAME_EXCHANGE ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    }
    if (names_written_file(to_folder, to, written_device, written_inode)) {
        // What the exchange took off the target now stands under the
        // temporary's name.
        if (form == RENAME_EXCHANGE) (void)::unlinkat(from_folder, from, 0);
        errno = saved;
        return 0;
    }
    // Another file took the name: it goes back where it was found, and the
    // file replaced comes back.
    const bool undone =
        (form == RENAME_EXCHANGE && rename(from_folder, from, to_folder, to, RENAME_EXCHANGE) == 0) ||
        (form == RENAME_NOREPLACE && rename(to_folder, to, from_folder, from, RENAME_NOREPLACE) == 0);
    errno = saved;
    return undone ? swapped_before_naming : swapped_in_place;
}

} // namespace yvo::sys

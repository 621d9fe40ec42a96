#include "util/sys/input_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yvo::sys {

namespace {

// Some files that are not regular files cannot even be opened (a socket
// answers "no such device or address"): what is there is said instead of
// the system's nearest words. Looked up by path, but only to word a refusal.
file_refusal refusal_of_unopened(const std::filesystem::path & path, int error, bool follow_links) noexcept
{
    struct stat status
    {
    };
    const int found = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (found == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return {.what = file_refusal::kind::not_regular, .mode = status.st_mode};
    return system_refusal(error);
}

} // namespace

input_file input_file::open(const std::filesystem::path & path, const input_rules & rules) noexcept
{
    input_file file;
    // O_NONBLOCK: opening a FIFO does not wait for a writer, nor a device
    // for its carrier; nothing but a regular file is read anyway.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (rules.follow_links ? 0 : O_NOFOLLOW);
    file.descriptor_.reset(::open(path.c_str(), flags));
    if (file.fd() < 0) {
        const int error = errno;
        file.refusal_ = error == ELOOP && !rules.follow_links
                            ? file_refusal{.what = file_refusal::kind::symbolic_link}
                            : refusal_of_unopened(path, error, rules.follow_links);
        return file;
    }
    struct stat status
    {
    };
    if (::fstat(file.fd(), &status) != 0) {
        file.refusal_ = system_refusal(errno);
    } else if (!S_ISREG(status.st_mode)) {
        file.refusal_ = {.what = file_refusal::kind::not_regular, .mode = status.st_mode};
    } else if (static_cast<std::uint64_t>(status.st_size) > rules.max_size) {
        file.refusal_ = {.what = file_refusal::kind::too_large,
                         .mode = status.st_mode,
                         .size = static_cast<std::uint64_t>(status.st_size),
                         .limit = rules.max_size};
    } else if (rules.owned_by_reader && status.st_uid != ::geteuid() && status.st_uid != 0) {
        file.refusal_ = {.what = file_refusal::kind::another_owner,
                         .mode = status.st_mode,
                         .owner = static_cast<std::uint32_t>(status.st_uid),
                         .reader = static_cast<std::uint32_t>(::geteuid())};
    } else if (rules.owner_only && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        file.refusal_ = {.what = file_refusal::kind::open_to_others, .mode = status.st_mode};
    } else if (const int kept = ::fcntl(file.fd(), F_GETFL);
               kept < 0 || ::fcntl(file.fd(), F_SETFL, kept & ~O_NONBLOCK) != 0) {
        file.refusal_ = system_refusal(errno);
    }
    if (file.refusal_) {
        file.descriptor_.reset();
        return file;
    }
    file.size_ = static_cast<std::uint64_t>(status.st_size);
    return file;
}

int input_file::read_exactly(void * bytes, std::size_t count) noexcept
{
    auto * out = static_cast<char *>(bytes);
    while (count != 0) {
        const ssize_t got = ::read(fd(), out, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == 0 ? EIO : errno;
        if (got == 0) return EIO;
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return 0;
}

} // namespace yvo::sys

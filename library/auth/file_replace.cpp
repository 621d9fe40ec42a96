#include "auth/file_replace.hpp"

#include "crypto/sodium_init.hpp"
#include "log/emit.hpp"
#include "util/sys/file_descriptor.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace yvo::io {

namespace {

constexpr int creation_attempts = 8;

boost::system::error_code system_error(int number) noexcept
{
    return {number == 0 ? EIO : number, boost::system::system_category()};
}

// A name no other writer guesses, next to the file it will replace.
std::filesystem::path temporary_beside(const std::filesystem::path & path)
{
    crypto::ensure_sodium_initialized();
    return path.parent_path() / fmt::format(".{}.{:016x}.tmp", path.filename().string(),
                                            randombytes_random() * 0x100000000ull + randombytes_random());
}

// A new private file; -1 with errno set when none could be created.
int create_private(std::filesystem::path & temporary, const std::filesystem::path & path)
{
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        temporary = temporary_beside(path);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes everything, then flushes it to the device: 0 or an error number.
int write_and_sync(int fd, std::string_view text) noexcept
{
    // The creation mode was narrowed by the process's file-creation mask.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return errno;
    while (!text.empty()) {
        errno = 0;
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return errno == 0 ? EIO : errno;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The whole file behind `fd`: 0 or an error number.
int read_all(int fd, std::string & text)
{
    char chunk[4096];
    for (;;) {
        const ssize_t read = ::read(fd, chunk, sizeof chunk);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return errno;
        if (read == 0) return 0;
        text.append(chunk, static_cast<std::size_t>(read));
    }
}

[[noreturn]] void refuse_copy(const std::filesystem::path & source, const std::filesystem::path & destination,
                              int number)
{
    throw std::filesystem::filesystem_error{
        "cannot copy file privately", source, destination,
        std::error_code{number == 0 ? EIO : number, std::system_category()}};
}

} // namespace

void copy_file_private(const std::filesystem::path & source, const std::filesystem::path & destination)
{
    std::string text;
    {
        const sys::file_descriptor file{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (file.get() < 0) refuse_copy(source, destination, errno);
        if (const int failure = read_all(file.get(), text); failure != 0)
            refuse_copy(source, destination, failure);
    }
    int failure = 0;
    {
        const sys::file_descriptor file{::open(
            destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)};
        if (file.get() < 0) refuse_copy(source, destination, errno);
        failure = write_and_sync(file.get(), text);
    }
    if (failure != 0) {
        ::unlink(destination.c_str());
        refuse_copy(source, destination, failure);
    }
}

boost::system::error_code replace_file(const std::filesystem::path & path, std::string_view text)
{
    std::filesystem::path temporary;
    int failure = 0;
    {
        const sys::file_descriptor file{create_private(temporary, path)};
        if (file.get() < 0) {
            const auto ec = system_error(errno);
            log::emit(log::level::warning, "io: cannot open file {}", path.string());
            return ec;
        }
        failure = write_and_sync(file.get(), text);
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        log::emit(log::level::warning, "io: cannot write file {}", path.string());
        return {failure, boost::system::generic_category()};
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const auto ec = system_error(errno);
        ::unlink(temporary.c_str());
        log::emit(log::level::warning, "io: cannot write file {}", path.string());
        return ec;
    }
    return {};
}

} // namespace yvo::io

#include "auth/file_replace.hpp"

#include "log/emit.hpp"
#include "util/sys/file_descriptor.hpp"
#include "util/sys/file_replacement.hpp"
#include "util/sys/input_file.hpp"
#include "util/sys/write_all.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace yvo::io {

namespace {

// Writes everything, then flushes it to the device: 0 or an error number.
int write_and_sync(int fd, std::string_view text) noexcept
{
    // The creation mode was narrowed by the process's file-creation mask.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return errno;
    if (const int failure = sys::write_all(fd, text); failure != 0) return failure;
    return ::fsync(fd) == 0 ? 0 : errno;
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
        sys::input_file file = sys::input_file::open(source, {.follow_links = false});
        if (!file) refuse_copy(source, destination, file.refusal().stands_for());
        text.resize(static_cast<std::size_t>(file.size()));
        if (const int failure = file.read_exactly(text.data(), text.size()); failure != 0)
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
    sys::file_replacement file;
    if (const int failure = file.create(path); failure != 0) {
        log::emit(log::level::warning, "io: cannot open file {}", path.string());
        return {failure, boost::system::system_category()};
    }
    if (const int failure = sys::write_all(file.fd(), text); failure != 0) {
        log::emit(log::level::warning, "io: cannot write file {}", path.string());
        return {failure, boost::system::generic_category()};
    }
    if (const int failure = file.commit(); failure != 0) {
        log::emit(log::level::warning, "io: cannot write file {}", path.string());
        return {failure, boost::system::system_category()};
    }
    return {};
}

} // namespace yvo::io

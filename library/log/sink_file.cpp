#include "log/sink_file.hpp"

#include "log/text_line.hpp"
#include "log/write_fully.hpp"
#include "util/sys/open_rw.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <stdexcept>
#include <utility>

namespace yvo::log {

namespace {

std::filesystem::path checked_path(std::filesystem::path path)
{
    if (path.empty()) throw std::invalid_argument{"An empty path is not a valid log output"};
    return path;
}

// The name a previous file is kept under: the path, a point and the current
// time in milliseconds padded to 14 digits.
std::filesystem::path time_stamped_name(const std::filesystem::path & path)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return path.string() + fmt::format(".{:014}", now.count());
}

} // namespace

log_sink_file::log_sink_file(std::filesystem::path path) : buffer_{}, path_{checked_path(std::move(path))} {}

log_sink_file::log_sink_file(const log_sink_file & other)
    : buffer_{}, path_{other.path_}, first_use_{other.first_use_}
{
}

log_sink_file::log_sink_file(log_sink_file && other) noexcept
    : buffer_{std::move(other.buffer_)}, state_{std::exchange(other.state_, state_closed)},
      descriptor_{std::exchange(other.descriptor_, -1)}, path_{std::move(other.path_)}, first_use_{
                                                                                            other.first_use_}
{
}

log_sink_file & log_sink_file::operator=(log_sink_file other) noexcept
{
    std::swap(buffer_, other.buffer_);
    std::swap(state_, other.state_);
    std::swap(descriptor_, other.descriptor_);
    std::swap(path_, other.path_);
    std::swap(first_use_, other.first_use_);
    return *this;
}

log_sink_file::~log_sink_file()
{
    close();
}

bool log_sink_file::sanitize() noexcept
{
    try {
        std::error_code error;
        const auto parent = path_.parent_path();
        if (!parent.empty()) {
            const bool exists = std::filesystem::exists(parent, error);
            if (error) return false;
            if (!exists && (std::filesystem::create_directories(parent, error), error)) return false;
        }
        if (!first_use_) return true;
        first_use_ = false;
        // The path itself, not what a symbolic link there points to. Only a
        // regular file of the process's own user is a log of its own to move
        // away: anything else (a device such as /dev/null, which a process of
        // root would otherwise rename, a FIFO, a link, a directory, another
        // user's file) stays where it is, and open() refuses it.
        struct stat status
        {
        };
        if (::lstat(path_.c_str(), &status) != 0) return errno == ENOENT;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return true;
        // Nothing at the time-stamped name is replaced either.
        const std::filesystem::path kept = time_stamped_name(path_);
        return ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
    } catch (...) {
        return false; // out of memory while building a path
    }
}

bool log_sink_file::open() noexcept
{
    // O_NOFOLLOW: a symbolic link placed at the path is refused instead of
    // letting the log append to whatever file it points to.
    descriptor_ = sys::detail::open_rw(path_, O_APPEND | O_NOFOLLOW | O_CLOEXEC, true);
    if (descriptor_ == -1) return false;
    // Another user's file (one planted in a shared folder) receives no line:
    // its owner would read the log.
    struct stat status
    {
    };
    if (::fstat(descriptor_, &status) != 0 || status.st_uid != ::geteuid()) {
        close();
        return false;
    }
    state_ = state_open;
    return true;
}

void log_sink_file::close() noexcept
{
    if (descriptor_ != -1) ::close(descriptor_);
    descriptor_ = -1;
    state_ = state_closed;
}

void log_sink_file::write(const char * data, std::size_t size) noexcept
{
    write_fully(descriptor_, data, size, ::write);
}

void log_sink_file::send(const log_packet & packet) noexcept
{
    write(buffer_.begin(), format_text_line(packet, buffer_.begin(), buffer_.end()));
}

bool log_sink_file::deliver(std::span<log_packet * const> batch, line_format format) noexcept
{
    if (!sanitize()) return false;
    close();
    if (!open()) return false;
    for (const log_packet * packet : batch)
        write(buffer_.begin(), format(*packet, buffer_.begin(), buffer_.end()));
    close();
    return true;
}

} // namespace yvo::log

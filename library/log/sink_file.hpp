#pragma once

#include "log/line_buffer.hpp"
#include "log/log_packet.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace yvo::log {

// Writes text lines to a file that is opened for each batch and closed after
// it, so a file moved away between batches is created again at the path.
// At its first delivery an existing file of its own (a regular file of the
// process's user) is moved to a time-stamped name. Nothing else at the path
// is moved, written or followed: a device, a FIFO, a symbolic link, a
// directory or another user's file makes every batch refused.
class log_sink_file
{
  public:
    // Formats one line of a record into [begin, end) and returns its length.
    using line_format = std::size_t (*)(const log_packet &, char *, char *) noexcept;

    static constexpr std::uint8_t state_closed = 0;
    static constexpr std::uint8_t state_open = 4;

    // Throws std::invalid_argument for an empty path.
    explicit log_sink_file(std::filesystem::path path);
    // A copy has its own buffer and starts closed.
    log_sink_file(const log_sink_file & other);
    log_sink_file(log_sink_file && other) noexcept;
    log_sink_file & operator=(log_sink_file other) noexcept;
    ~log_sink_file();

    // Creates the parent directories and, at first use, moves an existing
    // file of its own away. False when the file cannot be prepared.
    bool sanitize() noexcept;

    // Writes every byte to the open file (short writes and interruptions
    // are retried; other failures lose the rest silently).
    void write(const char * data, std::size_t size) noexcept;

    // Writes one text line.
    void send(const log_packet & packet) noexcept;

    // Delivers a batch with lines in the given form; false when the file
    // could not be prepared or opened.
    bool deliver(std::span<log_packet * const> batch, line_format format) noexcept;

    line_buffer & buffer() noexcept { return buffer_; }
    const std::filesystem::path & path() const noexcept { return path_; }
    bool is_open() const noexcept { return descriptor_ != -1; }

  private:
    bool open() noexcept;
    void close() noexcept;

    line_buffer buffer_;
    std::uint8_t state_ = state_closed;
    int descriptor_ = -1;
    std::filesystem::path path_;
    bool first_use_ = true;
};

} // namespace yvo::log

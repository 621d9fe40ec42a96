#pragma once

#include "log/sink_file.hpp"

namespace yvo::log {

// A file sink that writes JSON lines instead of text lines.
class log_sink_file_json
{
  public:
    // Throws std::invalid_argument for an empty path.
    explicit log_sink_file_json(std::filesystem::path path) : file_{std::move(path)} {}

    // Formats one JSON line into the buffer and returns its length.
    std::size_t format(const log_packet & packet) noexcept;

    // Writes one JSON line.
    void send(const log_packet & packet) noexcept;

    bool deliver(std::span<log_packet * const> batch) noexcept;

    log_sink_file & file() noexcept { return file_; }

  private:
    log_sink_file file_;
};

} // namespace yvo::log

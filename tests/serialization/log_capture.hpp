#pragma once

#include "log/logger.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace yvo::test {

// Collects the messages of the library's log records while it lives.
class log_capture
{
  public:
    log_capture()
    {
        log::init_logger(log::level::detailed, std::chrono::milliseconds{1000});
        sink_ = log::add_log_callback(&keep_message, &messages_);
    }

    log_capture(const log_capture &) = delete;
    log_capture & operator=(const log_capture &) = delete;

    ~log_capture()
    {
        log::remove_log_callback(sink_);
        log::release_logger();
    }

    // The messages logged so far, once the logger has written them out.
    const std::vector<std::string> & messages()
    {
        log::flush();
        return messages_;
    }

  private:
    static void keep_message(const log::log_packet * packet, void * user_data)
    {
        static_cast<std::vector<std::string> *>(user_data)->emplace_back(packet->message);
    }

    std::vector<std::string> messages_;
    log::sink_id sink_;
};

} // namespace yvo::test

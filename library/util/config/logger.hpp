#pragma once

#include "log/level.hpp"

#include <chrono>
#include <string>

namespace yvo::config {

// The logger section of the configuration; the JSON keys are the field names.
// The defaults are those of a section the configuration has not set.
struct logger
{
    yvo::log::level log_level = yvo::log::level::info;
    std::chrono::milliseconds flush_interval{3000};
    // Empty: no log file.
    std::string log_directory;
    bool log_to_console = true;
    bool log_to_syslog = false;
    // The log file holds JSON lines instead of text lines.
    bool json_file_output = false;

    friend bool operator==(const logger &, const logger &) = default;
};

} // namespace yvo::config

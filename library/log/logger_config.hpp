#pragma once

#include "log/level.hpp"

#include <boost/describe/class.hpp>

#include <chrono>
#include <filesystem>

namespace yvo::config {

// The logger section of the configuration; the JSON keys are the field names.
// The defaults are those of a section the configuration has not set. Read and
// written with the level converter of client/node_admin/json_text_forms.hpp.
struct logger
{
    yvo::log::level log_level = yvo::log::level::info;
    std::chrono::milliseconds flush_interval{3000};
    // Empty: no log file.
    std::filesystem::path log_directory;
    bool log_to_console = true;
    bool log_to_syslog = false;
    // The log file holds JSON lines instead of text lines.
    bool json_file_output = false;

    friend bool operator==(const logger &, const logger &) = default;
};

BOOST_DESCRIBE_STRUCT(logger, (),
                      (log_level, flush_interval, log_directory, log_to_console, log_to_syslog,
                       json_file_output))

} // namespace yvo::config

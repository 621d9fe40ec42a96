#pragma once

#include "log/level.hpp"
#include "log/sink_callback.hpp"
#include "log/sink_id.hpp"

#include <boost/system/error_code.hpp>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string_view>

namespace yvo::config {
struct logger;
} // namespace yvo::config

namespace yvo::sys {
class thread_priority_adjuster;
} // namespace yvo::sys

// The process-wide logger: at most one, from the first init_logger to the
// release_logger that balances the inits. Without a logger every record is
// dropped and the sink functions do nothing.
namespace yvo::log {

// Creates the logger and its flush thread ("async log task", one delivery
// every `period` and at once when started), or takes one more reference to
// the logger that exists. A period below 1 ms counts as 1 ms. A forked child
// drops the records its parent had queued and gets a flush thread of its own.
void init_logger(level lvl, std::chrono::milliseconds period);

// The same with the configuration's level and period, then the configured
// sinks: a file <directory>/<name>.log (or .json for JSON lines) when a
// directory is set, the console, the system log.
void init_logger(std::string_view name, const config::logger & config);

// Drops one reference; the last one stops the flush thread, delivers what is
// queued and destroys the logger. Safe while other threads still emit: their
// records are either delivered or dropped.
void release_logger();

// Delivers what is queued now, on the calling thread; records emitted while
// it runs wait for the next flush. A stop request ends it between batches.
void flush(std::stop_token stop = {});

// Adds a text (or JSON lines) file sink for the path; throws
// std::invalid_argument for an empty path.
void add_log_sink_file(const std::filesystem::path & path);
void add_log_sink_file_json(const std::filesystem::path & path);

// Adds the system-log sink or the console sink, at most one of each.
void add_log_sink_syslog();
void add_log_console();

// Adds a callback sink; the invalid id without a logger or function.
sink_id add_log_callback(log_callback function, void * user_data);

// Removes the sink with this id, whatever its kind.
bool remove_log_callback(sink_id id);

// Gives the flush thread the priority of its service.
boost::system::error_code adjust_logger_thread(sys::thread_priority_adjuster & adjuster);

} // namespace yvo::log

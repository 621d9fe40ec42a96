#include "log/logger.hpp"

#include "log/emit.hpp"
#include "log/flush_log_task.hpp"
#include "log/logger_access.hpp"
#include "log/logger_config.hpp"
#include "log/on_schedule.hpp"
#include "util/sys/thread.hpp"
#include "util/sys/thread_priority_adjuster.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace yvo::log {

namespace detail {

// Number of init_logger calls not yet balanced by release_logger while a
// logger exists; 0 without a logger.
std::atomic<std::int32_t> g_logger_refs{0};

} // namespace detail

using flush_service = application::on_schedule<flush_log_task>;

flush_service * g_log_service = nullptr;
std::atomic<bool> g_syslog_added{false};
std::atomic<bool> g_console_added{false};

namespace {

constexpr const char * service_name = "async log task";
constexpr std::uint8_t service_priority = 4;

// Serialises creation and teardown, so that a logger is built once and torn
// down exactly once however callers interleave.
std::mutex g_lifecycle_mutex;

// The period of the running flush service, for the one a forked child starts.
std::chrono::milliseconds g_flush_period{0};

// The parent's service in a forked child: kept, never run, stopped or freed.
flush_service * g_abandoned_service = nullptr;

void start_flush_service(std::chrono::milliseconds period) noexcept
{
    try {
        g_log_service = new flush_service{service_name, service_priority, period};
    } catch (const std::bad_alloc &) {
        emit_with_trace(level::panic, "cannot start {} service: not enough memory", service_name);
        return;
    }
    g_log_service->run();
}

// A fork copies the logger but not its flush thread. The locks are held
// across the fork so that the child's copy is not caught mid-change (a
// delivery half done, a logger half built or torn down).
void before_fork() noexcept
{
    g_lifecycle_mutex.lock();
    if (async_logger * const logger = detail::g_logger.load()) logger->mutex().lock();
}

void after_fork_in_parent() noexcept
{
    if (async_logger * const logger = detail::g_logger.load()) logger->mutex().unlock();
    g_lifecycle_mutex.unlock();
}

// The parent's flush service is left as it is: its thread does not exist
// here, so joining it or destroying its condition variable would wait for
// ever. The records the parent had queued are the parent's to deliver.
void after_fork_in_child() noexcept
{
    if (async_logger * const logger = detail::g_logger.load()) {
        detail::forget_logger_users();
        logger->discard_waiting();
        logger->mutex().unlock();
        g_abandoned_service = g_log_service;
        g_log_service = nullptr;
        start_flush_service(g_flush_period);
    }
    g_lifecycle_mutex.unlock();
}

// Called with g_lifecycle_mutex held, before the first logger exists.
void install_fork_handlers() noexcept
{
    static bool installed = false;
    if (installed) return;
    installed = ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
}

void stop_flush_service() noexcept
{
    if (!g_log_service) return;
    g_log_service->stop();
    delete g_log_service; // stops again: "requested ... stop", "... already stopped"
    g_log_service = nullptr;
}

// Adds the sink once per logger: `added` is claimed by compare-and-set.
template <typename Sink> void add_unique_sink(std::atomic<bool> & added, std::string_view announcement)
{
    const detail::logger_ref logger;
    if (!logger) return;
    bool expected = false;
    if (!added.compare_exchange_strong(expected, true)) return;
    try {
        logger->add_sink(log_sink{std::in_place_type<Sink>});
    } catch (...) {
        added = false;
        throw;
    }
    emit(level::info, "{}", announcement);
}

// Maps a service's priority class index to the system thread priority.
sys::thread_priority system_priority(std::uint8_t index) noexcept
{
    constexpr std::array<std::uint8_t, 7> table = {4, 3, 1, 2, 0, 5, 4};
    return static_cast<sys::thread_priority>(index < table.size() ? table[index] : 2);
}

} // namespace

void init_logger(level lvl, std::chrono::milliseconds period)
{
    const std::lock_guard lock{g_lifecycle_mutex};
    if (detail::g_logger.load()) {
        detail::g_logger_refs.fetch_add(1);
        return;
    }
    install_fork_handlers();
    g_syslog_added = false;
    g_console_added = false;
    detail::publish_logger(new async_logger{lvl});
    detail::g_logger_refs.store(1);
    g_flush_period = period;
    start_flush_service(period);
}

void init_logger(std::string_view name, const config::logger & config)
{
    init_logger(config.log_level, config.flush_interval);
    if (!config.log_directory.empty()) {
        const std::string file_name = std::string{name} + (config.json_file_output ? ".json" : ".log");
        const auto path = std::filesystem::path{config.log_directory} / file_name;
        if (config.json_file_output) {
            add_log_sink_file_json(path);
        } else {
            add_log_sink_file(path);
        }
    }
    if (config.log_to_console) add_log_console();
    if (config.log_to_syslog) add_log_sink_syslog();
}

void release_logger()
{
    const std::lock_guard lock{g_lifecycle_mutex};
    // Without a logger there is nothing to release: the count stays at 0, so
    // that the next logger is torn down by its own balancing release.
    if (!detail::g_logger.load()) return;
    if (detail::g_logger_refs.fetch_sub(1) - 1 > 0) return;
    stop_flush_service();
    const std::unique_ptr<async_logger> logger{detail::retire_logger()};
    logger->flush();
    logger->destroy_sinks();
    g_syslog_added = false;
    g_console_added = false;
}

void flush(std::stop_token stop)
{
    const detail::logger_ref logger;
    if (logger) logger->flush(std::move(stop));
}

void add_log_sink_file(const std::filesystem::path & path)
{
    const detail::logger_ref logger;
    if (!logger) return;
    logger->add_sink(log_sink{std::in_place_type<log_sink_file>, path});
    emit(level::info, "will log to the file {}", path.string());
}

void add_log_sink_file_json(const std::filesystem::path & path)
{
    const detail::logger_ref logger;
    if (!logger) return;
    logger->add_sink(log_sink{std::in_place_type<log_sink_file_json>, path});
    emit(level::info, "will log to the file {} in JSON format", path.string());
}

void add_log_sink_syslog()
{
    add_unique_sink<log_sink_syslog>(g_syslog_added, "will log to syslog");
}

void add_log_console()
{
    add_unique_sink<log_sink_console>(g_console_added, "will log to the console");
}

sink_id add_log_callback(log_callback function, void * user_data)
{
    const detail::logger_ref logger;
    if (!logger || !function) return sink_id::invalid();
    const sink_id id = logger->add_sink(log_sink{std::in_place_type<log_sink_callback>, function, user_data});
    emit(level::info, "will log to callback {} with id {}",
         fmt::ptr(reinterpret_cast<const void *>(function)), id.value());
    return id;
}

bool remove_log_callback(sink_id id)
{
    const detail::logger_ref logger;
    return logger && logger->remove_sink(id);
}

boost::system::error_code adjust_logger_thread(sys::thread_priority_adjuster &)
{
    const std::lock_guard lock{g_lifecycle_mutex};
    std::thread::native_handle_type handle{};
    if (!g_log_service || !g_log_service->native_handle(handle)) return {};
    return sys::set_thread_priority(handle, system_priority(g_log_service->priority()));
}

} // namespace yvo::log

#pragma once

#include "log/emit.hpp"
#include "log/emit_with_trace.hpp"
#include "util/sys/thread.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace yvo::application {

// A service that runs its task on a thread of its own: once at start, then
// every period and whenever woken, until stopped. A task that takes a
// std::stop_token sees the stop request while it runs.
template <typename Task> class on_schedule
{
  public:
    // The shortest period: a shorter one would keep the thread spinning.
    static constexpr std::chrono::milliseconds shortest_period{1};

    on_schedule(std::string name, std::uint8_t priority, std::chrono::milliseconds period, Task task = {})
        : name_{std::move(name)}, priority_{priority}, period_{std::max(period, shortest_period)},
          task_{std::move(task)}
    {
        log::emit(log::level::detailed, "requested {} service run", name_);
    }

    on_schedule(const on_schedule &) = delete;
    on_schedule & operator=(const on_schedule &) = delete;

    ~on_schedule() { stop(); }

    // Starts the thread unless it runs. A failure to start is logged and
    // leaves the service stopped.
    void run() noexcept
    {
        std::lock_guard lock{mutex_};
        if (started_) return;
        try {
            log::emit(log::level::debug, "starting up {} service", name_);
            set_running(true);
            stop_ = std::stop_source{};
            thread_ = std::thread{[this] { thread_main(); }};
            started_ = true;
            log::emit(log::level::info, "{} service started", name_);
        } catch (const std::bad_alloc &) {
            set_running(false);
            log::emit_with_trace(log::level::panic, "cannot start {} service: not enough memory", name_);
        } catch (const std::exception & e) {
            set_running(false);
            log::emit_with_trace(log::level::panic, "cannot start {} service, caught exception: {}", name_,
                                 e.what());
        }
    }

    // Stops and joins the thread when it runs.
    void stop() noexcept
    {
        log::emit(log::level::detailed, "requested {} service stop", name_);
        try {
            std::lock_guard lock{mutex_};
            if (!started_) {
                log::emit(log::level::detailed, "{} service already stopped", name_);
                return;
            }
            log::emit(log::level::debug, "stopping {} service", name_);
            stop_.request_stop();
            set_running(false);
            wake_.notify_all();
            thread_.join();
            started_ = false;
            log::emit(log::level::info, "{} service stopped", name_);
        } catch (const std::exception & e) {
            log::emit_with_trace(log::level::error, "cannot properly stop {} service, caught exception: {}",
                                 name_, e.what());
        }
    }

    const std::string & name() const noexcept { return name_; }
    std::uint8_t priority() const noexcept { return priority_; }
    std::chrono::milliseconds period() const noexcept { return period_; }

    // The running thread's handle; false when no thread runs.
    bool native_handle(std::thread::native_handle_type & handle)
    {
        std::lock_guard lock{mutex_};
        if (!started_ || !thread_.joinable()) return false;
        handle = thread_.native_handle();
        return true;
    }

  private:
    void set_running(bool value)
    {
        std::lock_guard lock{run_mutex_};
        running_ = value;
    }

    // Runs the task, then waits for the period or a wake-up, while running.
    // Returns false once the service is stopping.
    bool run_once()
    {
        if constexpr (std::is_invocable_v<Task &, std::stop_token>) {
            task_(stop_.get_token());
        } else {
            task_();
        }
        std::unique_lock lock{run_mutex_};
        if (!running_) return false;
        wake_.wait_for(lock, period_);
        return running_;
    }

    bool still_running()
    {
        std::lock_guard lock{run_mutex_};
        return running_;
    }

    void thread_main() noexcept
    {
        sys::name_this_thread(name_.c_str());
        for (;;) {
            try {
                if (!run_once()) break;
                continue;
            } catch (const std::exception & e) {
                log::emit_with_trace(log::level::error, "exception caught in {}: {}", name_, e.what());
            } catch (...) {
                log::emit_with_trace(log::level::error, "unknown exception caught in {}", name_);
            }
            // A task that keeps failing must not hold off a stop.
            if (!still_running()) break;
        }
        log::emit(log::level::debug, "exiting {} thread", name_);
    }

    std::mutex mutex_;
    std::string name_;
    bool started_ = false;
    std::uint8_t priority_;
    std::thread thread_;
    std::chrono::milliseconds period_;
    bool running_ = false;
    std::mutex run_mutex_;
    std::condition_variable wake_;
    // Replaced at each start, before the thread exists; requested at stop.
    std::stop_source stop_;
    Task task_;
};

} // namespace yvo::application

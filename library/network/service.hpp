#pragma once

#include "log/emit.hpp"

#include <boost/system/errc.hpp>
#include <boost/system/error_code.hpp>

#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace yvo::application {

// The start and stop frame shared by the long-lived services (the connection
// broker, the event loop): one mutex, a name and a running flag. The served
// class supplies `boost::system::error_code run_impl()` and `void stop_impl()`;
// the frame makes them run one at a time and never lets an exception out.
template <typename Served> class service
{
  public:
    explicit service(std::string name) : name_{std::move(name)} {}

    service(const service &) = delete;
    service & operator=(const service &) = delete;

    const std::string & name() const noexcept { return name_; }

    bool running() const
    {
        std::lock_guard lock{mutex_};
        return running_;
    }

    boost::system::error_code run()
    {
        log::emit(log::level::detailed, "requested {} service run", name_);
        std::lock_guard lock{mutex_};
        if (running_) return make_error_code(boost::system::errc::operation_in_progress);
        log::emit(log::level::debug, "starting up {} service", name_);
        try {
            if (auto error = static_cast<Served &>(*this).run_impl()) return error;
        } catch (const std::bad_alloc &) {
            log::emit(log::level::panic, "cannot start {} service: not enough memory", name_);
            return make_error_code(boost::system::errc::not_enough_memory);
        } catch (const std::exception & e) {
            log::emit(log::level::panic, "cannot start {} service, caught exception: {}", name_, e.what());
            return make_error_code(boost::system::errc::interrupted);
        }
        running_ = true;
        log::emit(log::level::info, "{} service started", name_);
        return {};
    }

    void stop()
    {
        log::emit(log::level::detailed, "requested {} service stop", name_);
        std::lock_guard lock{mutex_};
        if (!running_) {
            log::emit(log::level::detailed, "{} service already stopped", name_);
            return;
        }
        log::emit(log::level::debug, "stopping {} service", name_);
        try {
            static_cast<Served &>(*this).stop_impl();
        } catch (const std::exception & e) {
            log::emit(log::level::error, "cannot properly stop {} service, caught exception: {}", name_,
                      e.what());
            running_ = false;
            return;
        }
        running_ = false;
        log::emit(log::level::info, "{} service stopped", name_);
    }

  protected:
    ~service() = default;

  private:
    mutable std::mutex mutex_;
    std::string name_;
    bool running_ = false;
};

} // namespace yvo::application

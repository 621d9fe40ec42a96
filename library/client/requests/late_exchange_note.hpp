#pragma once

// The first exchange of a call of the flat interface that met the handle's
// time-out, for the call's last error: which node left it unanswered. The
// call keeps one note while it runs on its thread; exchanges made on that
// thread note the first node that met the time-out (those of the handle's
// pool threads note nothing, and the last error then names no node).

#include "client/handle/read_attempt_scope.hpp"
#include "serialization/chord/node_info.hpp"

#include <boost/system/error_code.hpp>

#include <string>

namespace yvo::client {

struct late_exchange
{
    chord::endpoint endpoint;
    bool met = false;

    // "The node at 127.0.0.1:5000 did not answer within the handle's time-out
    // of 1000 ms."; empty when no exchange met it.
    std::string text(int timeout_ms) const
    {
        if (!met) return {};
        return "The node at " + endpoint.address().to_string() + ':' + std::to_string(endpoint.port()) +
               " did not answer within the handle's time-out of " + std::to_string(timeout_ms) + " ms.";
    }
};

namespace detail {
inline thread_local late_exchange * current_late_exchange = nullptr;
} // namespace detail

// Makes `note` the note of the call running on this thread while it lives.
class late_exchange_scope
{
  public:
    explicit late_exchange_scope(late_exchange & note) noexcept : previous_{detail::current_late_exchange}
    {
        detail::current_late_exchange = &note;
    }
    ~late_exchange_scope() { detail::current_late_exchange = previous_; }
    late_exchange_scope(const late_exchange_scope &) = delete;
    late_exchange_scope & operator=(const late_exchange_scope &) = delete;

  private:
    late_exchange * previous_;
};

// Notes `endpoint` when `error` of its exchange is the time-out and it is
// the call's first.
inline void note_late_exchange(const chord::endpoint & endpoint,
                               const boost::system::error_code & error) noexcept
{
    auto * note = detail::current_late_exchange;
    if (!error || note == nullptr || note->met || !read_attempt_scope::is_time_out(error)) return;
    note->endpoint = endpoint;
    note->met = true;
}

} // namespace yvo::client

#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace yvo::network {

// How long a handle's exchanges must all have been over before what it and
// the allocators keep for its next call goes back.
inline constexpr std::chrono::milliseconds idle_give_back_delay{2000};

// Runs `give_back` on an event loop once no exchange has ended for `delay`
// after the last one: a handle that idles keeps what its next call needs,
// not what its largest call needed. One timer on a loop the handle runs
// anyway (no thread of its own), armed by the first exchange to end after a
// give-back; exchanges that end while it waits only move the mark, so calls
// back to back pay an atomic increment each and no give-back.
class idle_give_back
{
  public:
    idle_give_back(boost::asio::io_context & context, std::chrono::milliseconds delay,
                   std::function<void()> give_back);
    // A give-back already under way on the loop ends first.
    ~idle_give_back();

    idle_give_back(const idle_give_back &) = delete;
    idle_give_back & operator=(const idle_give_back &) = delete;

    // From any thread: an exchange ended.
    void exchange_ended() noexcept;

  private:
    struct state;
    std::shared_ptr<state> state_;
};

} // namespace yvo::network

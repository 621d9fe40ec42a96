#include "soak/hang_watch.hpp"

#include <unistd.h>

#include <cstdio>

namespace yvo::soak {

hang_watch::hang_watch(std::chrono::seconds limit, report on_hang)
    : limit_{limit}, on_hang_{std::move(on_hang)}, thread_{[this] { watch(); }}
{
}

hang_watch::~hang_watch()
{
    stop_ = true;
    thread_.join();
}

void hang_watch::started(std::uint64_t number, std::string circumstances)
{
    const std::lock_guard lock{mutex_};
    number_ = number;
    circumstances_ = std::move(circumstances);
    since_ = std::chrono::steady_clock::now();
    running_ = true;
}

void hang_watch::ended()
{
    const std::lock_guard lock{mutex_};
    running_ = false;
}

void hang_watch::watch()
{
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        const std::lock_guard lock{mutex_};
        if (running_ && std::chrono::steady_clock::now() - since_ > limit_) {
            on_hang_(number_, circumstances_);
            std::fflush(stdout);
            ::_exit(1);
        }
    }
}

} // namespace yvo::soak

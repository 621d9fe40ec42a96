#pragma once

// A grouped run whose groups are sent again, alone, while a node has not
// given the answer the caller waits for: after each run the caller looks at
// every group and says whether to send it again; the others are done with.
// The groups left are sent again with a growing pause, for at most the
// handle's time-out after the first run ended. Only requests that a node may
// receive twice belong here (a commit, a row removal): a node that applied
// one and lost its answer applies the second to nothing new.

#include "client/requests/batch_token.hpp"
#include "client/requests/grouped_requests.hpp"
#include "log/emit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace yvo::client {

// Calls `send()`, which sends what is left and returns how many nodes have
// not answered yet, until it returns 0, with a growing pause, for at most
// the handle's time-out after the first sending ended.
template <typename Handle, typename Send>
void send_until_answered(Handle & handle, Send && send, const char * what)
{
    using clock = std::chrono::steady_clock;
    clock::time_point deadline{};
    auto pause = std::chrono::milliseconds{25};
    for (bool first = true;; first = false) {
        const std::size_t left = send();
        if (left == 0) return;

        const auto now = clock::now();
        if (first)
            deadline =
                now + std::chrono::milliseconds{std::max<std::int64_t>(handle.grouped_timeout_ms(), 0)};
        if (now + pause >= deadline) return;
        log::emit(log::level::warning, "{} node(s) have not answered {} yet; it is sent to them again", left,
                  what);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds{400});
    }
}

// `make_policy()` gives each run its policy; `send_again(policy, run,
// reference, group)` is asked after each run for each group left, with the
// run's error and the group's node id. Returns once no group is left or the
// time is up; `grouped` then holds the groups still unanswered.
template <typename Handle, typename MakePolicy, typename SendAgain>
void resend_unanswered(Handle & handle, batch_token & grouped, MakePolicy && make_policy,
                       SendAgain && send_again, const char * what)
{
    send_until_answered(
        handle,
        [&] {
            auto policy = make_policy();
            const auto run = run_requests_grouped(handle, grouped, policy);
            std::vector<yvo::id> done;
            for (const auto & [reference, group] : grouped.groups)
                if (group.empty() || !send_again(policy, run, reference, group)) done.push_back(reference);
            for (const auto & reference : done)
                grouped.groups.erase(reference);
            return grouped.groups.size();
        },
        what);
}

} // namespace yvo::client

#pragma once

// The model of the clients road: what each write's answer claims, with the
// time its call ran, and the reads judged against it.
//
// A key is a row of the shared region (its k) or a time of a client's own
// region. Only one client writes a key, one step after the other, so that
// each key has a history: the contents it may hold after each step (a
// success applied it, a failure nothing, an answer that leaves it unknown
// either). A read that ran from `started` to `ended` may hand out, at each
// key, what the key held after the last step that ended before the read
// began, or after any later step that began before the read ended; a row
// that no key may hold, a row handed out twice, and a key left out that
// must hold a row are faults. Rows at one time of the shared region come
// back in the order they were pushed: a row pushed by a call that ended
// before another call began comes first, and the rows of one call in its
// order.

#include "soak/clients/client_steps.hpp"
#include "soak/model.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace yvo::soak {

// What a key holds: its rows, sorted by (k, w).
using key_content = std::vector<step_row>;

class row_history
{
  public:
    // A step of `client` that ran from `started` to `ended` (steady clock,
    // ns) and whose answer claims `claimed`.
    void record(int client, int step, const client_step & what, std::int64_t started, std::int64_t ended,
                outcome claimed);

    // The ways the rows a read handed out differ from what the keys may
    // hold while it ran; `whole` false leaves out the keys that must hold a
    // row (a read whose rows may lack some, checked for the rest).
    std::vector<std::string> differences(const std::vector<step_row> & rows, std::int64_t started,
                                         std::int64_t ended, bool whole = true) const;
    // Rows at one time of the shared region handed out against the order
    // they were pushed in.
    std::vector<std::string> order_differences(const std::vector<step_row> & rows) const;

  private:
    struct entry
    {
        std::int64_t started = 0;
        std::int64_t ended = 0;
        std::set<key_content> after;
    };
    struct pushed
    {
        int client = 0;
        int step = 0;
        std::size_t place = 0;
        std::int64_t started = 0;
        std::int64_t ended = 0;
    };
    using own_time = std::pair<std::int64_t, std::int64_t>;

    std::vector<entry> & history_of(const step_row & row);
    void change(std::vector<entry> & history, std::int64_t started, std::int64_t ended, outcome claimed,
                const auto & apply);
    std::set<key_content> allowed(const std::vector<entry> & history, std::int64_t started,
                                  std::int64_t ended) const;

    std::map<std::int64_t, std::vector<entry>> shared_;
    std::map<own_time, std::vector<entry>> own_;
    // The shared rows by k: the call that pushed them, and their time.
    std::map<std::int64_t, pushed> pushes_;
    std::map<std::int64_t, own_time> times_;
};

// Whether a row lies in a client's own region (a time no other client
// writes): its nanoseconds are not 0.
inline bool in_own_region(const step_row & row) noexcept
{
    return row.nanosecond != 0;
}

} // namespace yvo::soak

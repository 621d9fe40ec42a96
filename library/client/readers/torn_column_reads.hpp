#pragma once

// Whole rows out of reads that take a table's columns one request each.
// Each node answers each column's request on its own, and a write without a
// transaction (a fast or asynchronous push, IMPORT, a DELETE) changes the
// latest rows at once, unversioned: one that lands between two columns'
// requests leaves columns that hold different rows, the pushed rows in the
// later columns only. Nodes give every row in every column (a missing cell
// as its type's null), so columns whose row times differ were read apart by
// a change; the read is made again rather than hand out rows without some
// of their cells. A difference that two reads in a row give alike is the
// table's own: it stands, for the caller to hand out or refuse.

#include <yvo/error.h>

#include <chrono>
#include <string_view>
#include <utility>

namespace yvo::client {

// How often a read whose columns disagree is read again, and the first
// pause before it (each later one longer by as much): a push lands at once,
// and the reads again end long before any time-out.
inline constexpr int torn_read_retries = 4;
inline constexpr std::chrono::milliseconds torn_read_pause{10};

namespace detail {

// Logs that the read of `table` is made again, then pauses before retry
// `retry`.
void pause_before_reading_again(std::string_view table, int retry);

// The conflict of a read of `table` whose columns disagreed at each of its
// `attempts` (api_exception, yvo_e_conflict): nothing of it is handed out,
// read again.
[[noreturn]] void refuse_torn_read(std::string_view table, int attempts);

} // namespace detail

// `read()` reads every column once: yvo_e_ok, or the failure that ends the
// read. `disagreement()` gives, after a read that succeeded, an empty
// optional when its columns hold the same rows, else what they hold (their
// row times, column by column). `discard()` drops what the read holds
// before the conflict is thrown, once every attempt disagreed differently.
template <typename Read, typename Disagreement, typename Discard>
yvo_error_t read_whole_rows(std::string_view table, Read && read, Disagreement && disagreement,
                            Discard && discard)
{
    yvo_error_t code = read();
    decltype(disagreement()) previous;
    for (int retry = 1; code == yvo_e_ok; ++retry) {
        auto times = disagreement();
        if (!times || times == previous) return code;
        if (retry > torn_read_retries) {
            discard();
            detail::refuse_torn_read(table, retry);
        }
        previous = std::move(times);
        detail::pause_before_reading_again(table, retry);
        code = read();
    }
    return code;
}

} // namespace yvo::client

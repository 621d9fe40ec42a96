// Whole rows out of the local table reader's separate column reads. Each
// node answers each column's request on its own, and a write without a
// transaction (a fast or asynchronous push, IMPORT, a DELETE) changes the
// latest rows at once, unversioned: one that lands between two columns'
// requests leaves a bucket whose columns hold different rows, the pushed
// rows in the later columns only. Nodes give every row of a bucket in every
// column (a missing cell as its type's null), so columns whose times differ
// bucket for bucket were read apart by a change; the reader reads them
// again rather than hand out rows without some of their cells. A difference
// that two reads in a row give alike is the table's own and is read as it
// stands.

#include "client/readers/local_table.hpp"

#include "errors/api_exception.hpp"
#include "log/emit.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace yvo::client {

namespace {

// How often a read whose columns disagree is read again, and the first
// pause before it (each later one longer by as much): a push lands at once,
// and the reads again end long before any time-out.
constexpr int torn_read_retries = 4;
constexpr std::chrono::milliseconds torn_read_pause{10};

// The row times of every read column, bucket by bucket.
using column_times = std::vector<std::vector<std::pair<base_time_type, time_offsets_vector>>>;

column_times times_of(const std::vector<column_payload_set> & results)
{
    column_times times;
    times.reserve(results.size());
    for (const auto & column : results)
        std::visit(
            [&](const auto & set) {
                auto & buckets = times.emplace_back();
                for (const auto & payload : set)
                    buckets.emplace_back(payload.base_time, payload.time_offsets);
            },
            column);
    return times;
}

} // namespace

bool local_table::columns_agree() const noexcept
{
    for (std::size_t c = 0; c < results_.size(); ++c)
        if (time_twin(c) != 0) return false;
    return true;
}

yvo_error_t local_table::fetch_whole_rows(const transaction_token & token, const time::interval_list & ranges)
{
    yvo_error_t code = fetch_once(token, ranges);
    std::optional<column_times> previous;
    for (int retry = 1; code == yvo_e_ok && !columns_agree(); ++retry) {
        auto times = times_of(results_);
        if (previous == times) return code;
        if (retry > torn_read_retries) {
            // Nothing of the read is handed out.
            clear_positions();
            throw api_exception(
                yvo_e_conflict, log::level::error,
                "The rows of table '{}' changed between the reads of its columns at each of {} "
                "attempts (a write without a transaction, such as a fast or asynchronous push, "
                "met the read): nothing of the read is handed out; read again",
                alias_.name, retry);
        }
        previous = std::move(times);
        const auto pause = torn_read_pause * retry;
        log::emit(log::level::warning,
                  "read of table '{}': its columns hold different rows, a write without a transaction met "
                  "the read; reading again in {} ms (retry {} of {})",
                  alias_.name, pause.count(), retry, torn_read_retries);
        std::this_thread::sleep_for(pause);
        code = fetch_once(token, ranges);
    }
    return code;
}

} // namespace yvo::client

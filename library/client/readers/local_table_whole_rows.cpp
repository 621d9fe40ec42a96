// Whole rows out of the local table reader's separate column reads
// (torn_column_reads.hpp): nodes give every row of a bucket in every
// column, so columns whose times differ bucket for bucket were read apart
// by a write without a transaction, and are read again.

#include "client/readers/local_table.hpp"
#include "client/readers/torn_column_reads.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace yvo::client {

namespace {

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
    return read_whole_rows(
        alias_.name, [&] { return fetch_once(token, ranges); },
        [&]() -> std::optional<column_times> {
            if (columns_agree()) return std::nullopt;
            return times_of(results_);
        },
        // Nothing of the read is handed out.
        [&] { clear_positions(); });
}

} // namespace yvo::client

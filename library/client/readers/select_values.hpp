#pragma once

// The values of a prepared selection's columns in the rows that match its
// WHERE inside the caller's intervals, placed in the caller's typed output
// columns in timestamp order (column 0: the timestamps). Selections over
// many shards go out as several batches at once.

#include "client/handle/perf_tracker.hpp"
#include "client/readers/select_context.hpp"
#include "client/readers/shard_part_order.hpp"
#include "client/requests/batch_token.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/select_results.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"
#include "util/slice.hpp"

#include <tbb/queuing_mutex.h>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::client {

template <typename T> using select_output = std::vector<T, tbb::scalable_allocator<T>>;

// 0 doubles, 1 int64 values, 2 timestamps, 3 strings (emptied, never
// filled), 4 views of blob, string and symbol values.
using output_column =
    std::variant<select_output<double>, select_output<std::int64_t>, select_output<yvo::timespec>,
                 select_output<std::string>, select_output<slice>>;

// Places each node's rows as the replies arrive, one reply at a time.
struct select_batch_policy
{
    perf_tracker & tracker;
    select_context & context;
    tbb::queuing_mutex mutex;
    std::vector<output_column> & outputs;
    // Whether a bucket's rows went before rows of a later time placed
    // earlier (a shard that several nodes answered, in parts): the outputs
    // are then put in time order once every reply is in.
    bool placed_out_of_order = false;
    // Whether a bucket met rows of its shard placed before it (a shard in
    // parts): where they meet, their order rests on the time to live the
    // owner names the present bucket by, whether or not they reach past
    // each other.
    bool met_parts = false;
    // The owners of the table's present buckets on the read's ring: a part
    // of a shard whose other part another node gave is placed after it when
    // its node owns the present bucket's name, before it otherwise.
    const present_bucket_owner * owner = nullptr;

    // Places int64 values: as integers, or as symbol codes turned into the
    // texts of the column's symbol table.
    struct range_values_extractor
    {
        select_context & context;
        std::vector<output_column> & outputs;
        std::uint64_t position;
        std::size_t row;

        // Throws std::bad_variant_access when the output holds neither
        // integers nor views.
        void
        operator()(const std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>> & values) const;
    };

    protocol::ts::evaluate_select create_message(const time::interval_list & intervals,
                                                 const query::conditional_expression & where) const;

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer);

  private:
    // Consumes the reply's buckets: their values move into the outputs
    // where nothing stands yet. With `held`, the context holds the received
    // bytes the texts view; else the texts are copied into its arena.
    boost::system::error_code place_reply(protocol::ts::evaluate_select_result & result, bool held);
    // Whether rows of the shard starting at `base` stand next to `row` of
    // the placed rows `times`.
    bool meets_placed_part(const select_output<yvo::timespec> & times, std::size_t row,
                           std::int64_t base) const;
    boost::system::error_code check_bucket(const protocol::ts::detail::bucket_result & bucket,
                                           select_output<yvo::timespec> & times) const;
    void place_column(protocol::ts::detail::select_column_values && values, std::uint64_t position,
                      std::size_t row, bool held);
};

// What a read does when a shard came in parts and the table's time to live,
// read afresh once the rows are in, is not the one the context ordered the
// parts by: another client changed it since the context was made, or while
// the read ran. The context takes the time to live read either way.
enum class ttl_changed_during_read
{
    // The rows are placed again under it, from the read's own stamp (the
    // reads of one query answer as of one stamp).
    place_again,
    // The read answers yvo_e_conflict, nothing placed: the nodes answered
    // as of a moment when the time to live may have been yet another (a
    // change after the read's first answer and before the time to live was
    // read), so the caller reads again with a stamp of its own, which the
    // nodes answer as of a moment after that time to live stood.
    read_again,
};

// `intervals` are sorted, merged and narrowed; the output columns are
// emptied before anything is placed (also when no interval is left).
yvo_error_t select_data(client_information & information, select_context & context,
                        std::vector<output_column> & outputs, time::interval_list intervals,
                        ttl_changed_during_read on_change = ttl_changed_during_read::place_again);

} // namespace yvo::client

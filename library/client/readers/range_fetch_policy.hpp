#pragma once

// The fold of a table reader's range batch: every node answers one request
// per read column (the request's position field is the column's position),
// and each answer's payloads are merged, by base time, into that column's
// payload set; the table's owner also answers the request for its
// definition. Decoding runs on the network threads that deliver the
// replies; only the merge takes the policy's lock.

#include "client/handle/perf_tracker.hpp"
#include "client/readers/definition_beside_read.hpp"
#include "client/readers/shard_part_order.hpp"
#include "client/requests/batch_token.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/queuing_mutex.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace yvo::client {

// The fetched data of one read column. Its alternatives are not those of the
// wire's set variant: integers come before doubles here.
using column_payload_set =
    std::variant<timeseries_payload_set<slice>, timeseries_payload_set<std::int64_t>,
                 timeseries_payload_set<double>, timeseries_payload_set<yvo::timespec>>;

// The alternative of `column_payload_set` a column type is read into: byte
// strings for blob and string columns, integers for int64 columns and the
// codes of symbol columns. A type the reader does not know has none.
std::optional<std::size_t> payload_set_alternative(kernel::column_type type) noexcept;

// Empties `results` (keeping its room) and gives every column an empty set
// of its kind: a column of an unknown type gets an empty byte-string set.
void reset_payload_sets(const std::vector<kernel::column_mapping> & columns,
                        std::vector<column_payload_set> & results);

// Takes the payloads `from` holds (the rows of another piece of the same
// columns) into `into`, column by column, in order of base time.
void merge_payload_sets(std::vector<column_payload_set> & into, std::vector<column_payload_set> && from);

// Makes the payloads of one base time that several nodes answered (the
// parts of a shard whose buckets lie on several nodes, ttl_move.hpp) one
// payload per column, its rows in time order (rows of one time in the order
// of the first column's parts, the part of the node that owns the present
// bucket's name last): each node answers each column apart, and the parts
// of two columns may have come in different orders. A part is known in
// every column by the node that answered it and its row times.
void merge_shard_parts(std::vector<column_payload_set> & results, const present_bucket_owner & owner);

class ts_table_get_ranges_batch_policy
{
  public:
    // Resets `results` (reset_payload_sets). A column of an unknown type
    // keeps its position with an empty set that no reply can fill: its
    // replies fail.
    ts_table_get_ranges_batch_policy(perf_tracker & tracker,
                                     const std::vector<kernel::column_mapping> & columns,
                                     std::vector<column_payload_set> & results);

    // The reply to the table's definition, asked beside the columns
    // (definition_beside_read.hpp), goes to `definition`.
    definition_beside_read * definition = nullptr;

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);

  private:
    template <std::size_t Set, std::size_t Reply>
    boost::system::error_code
    deserialize_and_merge_column(boost::asio::const_buffer content, const yvo::id & node,
                                 std::variant_alternative_t<Set, column_payload_set> & set);

    perf_tracker & tracker_;
    tbb::queuing_mutex merge_mutex_;
    const std::vector<kernel::column_mapping> & columns_;
    std::vector<column_payload_set> & results_;
};

} // namespace yvo::client

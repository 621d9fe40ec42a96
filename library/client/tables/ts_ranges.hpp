#pragma once

// Range reads: the points of one column over time ranges, from every node of
// the ring, merged by bucket base time.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "language/parse/sort_order.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/result_column_storage.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "serialization/chord/carrier.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <tbb/queuing_mutex.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;

// Folds each node's payload sets of one kind (`Alternative` of the reply's
// set variant: 0 byte strings, 1 doubles, 2 integers, 3 timestamps). A reply
// that does not decode, or holds another kind, fails the node with an
// invalid reply: a read never succeeds with points missing.
template <std::size_t Alternative> struct ts_get_ranges_batch_policy
{
    using payload_set = std::variant_alternative_t<Alternative, timeseries_payload_set_variant>;

    perf_tracker * tracker;
    tbb::queuing_mutex mutex;
    payload_set merged;

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
};

// Decodes a range reply's content into `decoded`, which must then hold a set
// of wire kind `kind`: a content that does not decode is logged ("could not
// deserialize entry: {}") and its error returned; a set of another kind is
// logged ("unexpected reply alternative") and `mismatch` returned.
boost::system::error_code decode_range_reply(boost::asio::const_buffer content, std::size_t kind,
                                             timeseries_payload_set_variant & decoded,
                                             boost::system::error_code mismatch);

// The points read, in bucket order, timestamps beside values: the storage of
// a result column itself, so that a read lands where results keep it.
template <typename Value> using range_points = yvo::detail::result_column_storage<Value>;

// One read per value kind. Blob and string reads take blob and string
// columns alike and announce their own type; byte values are copied into
// buffers of their own (an empty value has none). On failure `out` is left
// as it was.
yvo_error_t ts_get_ranges(node_client_base & handle, range_points<double> & out,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit = 0,
                          query::ast::sort_order order = query::ast::sort_order::asc);
yvo_error_t ts_get_ranges(node_client_base & handle, range_points<std::int64_t> & out,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit = 0,
                          query::ast::sort_order order = query::ast::sort_order::asc);
yvo_error_t ts_get_ranges(node_client_base & handle, range_points<yvo::timespec> & out,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit = 0,
                          query::ast::sort_order order = query::ast::sort_order::asc);

// The byte-value reads: `as_string` announces a string column, else a blob.
yvo_error_t ts_get_ranges(node_client_base & handle, range_points<shared_buffer> & out, bool as_string,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit = 0,
                          query::ast::sort_order order = query::ast::sort_order::asc);

// A symbol column: each point's symbol text, through the handle's
// symbol-table cache. A code the table does not know reads as its decimal
// digits, the null code as an empty buffer. A table that cannot be read
// fails the read and leaves `out` as it was.
yvo_error_t ts_get_symbol_ranges(node_client_base & handle, range_points<shared_buffer> & out,
                                 const transaction_token & token, const yvo::alias<> & table,
                                 std::string_view column, time::interval_list ranges, std::uint64_t limit = 0,
                                 query::ast::sort_order order = query::ast::sort_order::asc);

// The texts of merged symbol codes, resolving the codes the cache lacks.
yvo_error_t transform_results(node_client_base & handle, std::string_view symtable,
                              const timeseries_payload_set<std::int64_t> & merged,
                              range_points<shared_buffer> & out);

} // namespace yvo::client

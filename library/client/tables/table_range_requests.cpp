#include "client/tables/table_range_requests.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

namespace yvo::client {

namespace {

protocol::ts::aggregation_list first_and_last_of_timestamps()
{
    const kernel::column_info timestamps{kernel::column_type::timestamp, ~kernel::ts_column_index{0},
                                         std::nullopt};
    return {{timestamp_function(aggregation_type::first), {0, 3'600'000, timestamps}},
            {timestamp_function(aggregation_type::last), {1, 3'600'000, timestamps}}};
}

} // namespace

query::native_function timestamp_function(aggregation_type type)
{
    return {type, query::reserved::identifier::timestamp};
}

yvo_error_t queue_table_range_requests(batch_token & token, const std::string & table,
                                       const query::ast::table_info & info, std::uint64_t index)
{
    const boost::asio::const_buffer name{table.data(), table.size() + 1};
    protocol::ts::evaluate_aggregation extent;
    extent.table = name;
    extent.info = info;
    extent.intervals.push_back(whole_time_axis);
    extent.aggregations = first_and_last_of_timestamps();
    const std::uint64_t extent_tag = index | aggregation_request_tag;
    if (const auto code = detail::prepare_ordered_batch(token, extent, [extent_tag] { return extent_tag; });
        is_failure(code))
        return code;
    const protocol::ts::get_shards shards{name};
    if (const auto code = detail::prepare_ordered_batch(token, shards, [index] { return index; });
        is_failure(code))
        return code;
    return yvo_e_ok;
}

} // namespace yvo::client

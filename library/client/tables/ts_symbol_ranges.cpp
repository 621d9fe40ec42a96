#include "client/readers/symbol_table_cache.hpp"
#include "client/tables/ts_ranges.hpp"
#include "errors/result_code.hpp"
#include "time/number_text.hpp"
#include "time/row_time.hpp"

#include <cstring>

namespace yvo::client {

namespace {

shared_buffer buffer_of(std::string_view bytes)
{
    auto buffer = std::make_shared<yvo::buffer>(bytes.size());
    if (!bytes.empty()) std::memcpy(buffer->data(), bytes.data(), bytes.size());
    return buffer;
}

} // namespace

yvo_error_t transform_results(node_client_base & handle, std::string_view symtable,
                              const timeseries_payload_set<std::int64_t> & merged,
                              range_points<shared_buffer> & out)
{
    sym::symbol_table_cache cache{handle, std::string{symtable}};
    std::size_t total = 0;
    sym::code_set lacking;
    {
        const auto known = cache.mappings();
        for (const auto & payload : merged) {
            total += payload.values.size();
            for (const auto code : payload.values)
                if (code != sym::null_code && !known->code_to_symbol.contains(code)) lacking.insert(code);
        }
    }
    if (const auto error = cache.resolve_codes(lacking); is_failure(error)) return error;

    range_points<shared_buffer> points;
    points.timestamps.reserve(total);
    points.values.reserve(total);
    const auto known = cache.mappings();
    for (const auto & payload : merged) {
        for (std::size_t i = 0; i < payload.values.size(); ++i) {
            const std::int64_t code = payload.values[i];
            points.timestamps.push_back(time::row_time(payload.base_time, payload.time_offsets[i].count()));
            if (code == sym::null_code) {
                points.values.push_back(buffer_of({}));
                continue;
            }
            // A code the table does not know reads as its digits.
            const auto found = known->code_to_symbol.find(code);
            points.values.push_back(found != known->code_to_symbol.end()
                                        ? buffer_of(found->second)
                                        : buffer_of(util::int_to_string(code)));
        }
    }
    out = std::move(points);
    return yvo_e_ok;
}

} // namespace yvo::client

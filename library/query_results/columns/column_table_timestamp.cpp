// The table-name and timestamp columns of a result column.

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_derived.hpp"

namespace yvo::query {

std::shared_ptr<timestamped_column> op_table(const std::shared_ptr<timestamped_column> & operand,
                                             const yvo::alias<std::string> & table)
{
    const auto column = column_or_empty(operand);
    const shared_buffer name = make_shared_buffer(slice{std::string_view{table.name}});
    auto result = make_result_column(yvo_query_result_string);
    auto & out = std::get<yvo::detail::result_column_storage<shared_buffer>>(result->storage);
    std::visit(
        [&out, &name](const auto & in) {
            out.reserve(in.size());
            for (const auto & ts : in.timestamps)
                out.push_back(ts, name);
        },
        column->storage);
    return result;
}

std::shared_ptr<timestamped_column> op_timestamp(const std::shared_ptr<timestamped_column> & operand)
{
    const auto column = column_or_empty(operand);
    auto result = make_result_column(yvo_query_result_timestamp);
    auto & out = std::get<yvo::detail::result_column_storage<yvo::timespec>>(result->storage);
    std::visit(
        [&out](const auto & in) {
            out.timestamps.assign(in.timestamps.begin(), in.timestamps.end());
            out.values.assign(in.timestamps.begin(), in.timestamps.end());
        },
        column->storage);
    return result;
}

} // namespace yvo::query

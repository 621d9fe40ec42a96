#include "query/executors/result_table.hpp"

#include <stdexcept>
#include <utility>

namespace yvo::query {

namespace {

using string_storage = yvo::detail::result_column_storage<shared_buffer>;
using int64_storage = yvo::detail::result_column_storage<std::int64_t>;

} // namespace

shared_buffer make_string_cell(std::string_view text)
{
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return make_shared_buffer(slice{text});
}

native_function make_column_identity(const alias<std::string> & table, std::string_view column)
{
    native_function identity;
    identity.aggregation = aggregation_type::none;
    identity.column.qualifier_id = table.id;
    identity.column.qualifier = table.name;
    identity.column.name = std::string{column};
    return identity;
}

timestamped_column & get_or_add_column(result_column_map & columns, const native_function & identity,
                                       yvo_query_result_value_type_t kind, std::size_t expected_rows)
{
    auto found = columns.find(identity);
    if (found == columns.end())
        found = columns.emplace(identity, std::make_shared<timestamped_column>(kind, aggregation_type::none))
                    .first;
    timestamped_column & column = *found->second;
    if (column.storage.index() != storage_index_of(kind))
        throw std::logic_error("result column '" + identity.column.str() + "' holds values of another kind");
    column.reserve(column.size() + expected_rows);
    return column;
}

timestamped_column & get_or_add_column(result_column_map & columns, const alias<std::string> & table,
                                       std::string_view column, yvo_query_result_value_type_t kind,
                                       std::size_t expected_rows)
{
    return get_or_add_column(columns, make_column_identity(table, column), kind, expected_rows);
}

void append_string_row(timestamped_column & column, shared_buffer cell)
{
    std::get<string_storage>(column.storage).push_back(executor_row_time, std::move(cell));
}

void append_timestamp_row(timestamped_column & column, yvo::timespec value)
{
    std::get<yvo::detail::result_column_storage<yvo::timespec>>(column.storage)
        .push_back(executor_row_time, value);
}

void append_string_row(timestamped_column & column, std::string_view text)
{
    append_string_row(column, make_string_cell(text));
}

void append_int64_row(timestamped_column & column, std::int64_t value)
{
    std::get<int64_storage>(column.storage).push_back(executor_row_time, value);
}

void pad_with_filler_rows(timestamped_column & column, std::size_t length)
{
    auto & storage = std::get<string_storage>(column.storage);
    if (storage.size() >= length) return;
    const shared_buffer filler = make_string_cell({});
    storage.make_room(length - storage.size());
    while (storage.size() < length)
        storage.push_back(executor_row_time, filler);
}

} // namespace yvo::query

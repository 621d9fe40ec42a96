#pragma once

// Result columns and output items built by hand for the row-building tests.

#include "query/statement/client_function_column.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/query_result.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::test_support {

// A column of `kind` whose storage holds `values`, at times 0, 1, 2, ...
template <typename T>
std::shared_ptr<timestamped_column> column_of(yvo_query_result_value_type_t kind,
                                              const std::vector<T> & values)
{
    auto column = std::make_shared<timestamped_column>(kind);
    auto & storage = std::get<yvo::detail::result_column_storage<T>>(column->storage);
    std::int64_t t = 0;
    for (const T & value : values)
        storage.push_back(yvo::timespec{t++, 0}, value);
    return column;
}

// A shared buffer holding `text`; none for a null text.
inline shared_buffer text_buffer(const char * text)
{
    if (text == nullptr) return nullptr;
    return make_shared_buffer(slice{std::string_view{text}});
}

inline std::shared_ptr<timestamped_column> string_column(const std::vector<const char *> & texts)
{
    std::vector<shared_buffer> buffers;
    for (const char * text : texts)
        buffers.push_back(text_buffer(text));
    return column_of(yvo_query_result_string, buffers);
}

// An output item placed at `index`.
inline client_function_column item(std::optional<std::uint64_t> index,
                                   std::shared_ptr<timestamped_column> column, bool hidden = false)
{
    client_function_column made{client_function{expression{}, {}, "c"}, std::move(column)};
    made.function.column_index = index;
    made.function.hidden = hidden;
    return made;
}

inline std::string_view text_of(const yvo_point_result_t & cell)
{
    return {reinterpret_cast<const char *>(cell.payload[0]), static_cast<std::size_t>(cell.payload[1])};
}

inline yvo_point_result_t int64_cell(std::int64_t value)
{
    return {yvo_query_result_int64, {static_cast<std::uint64_t>(value), 0}};
}

inline yvo_point_result_t null_cell()
{
    return {yvo_query_result_none, {0, 0}};
}

} // namespace yvo::query::test_support

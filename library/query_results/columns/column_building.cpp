#include "query_results/columns/column_building.hpp"

#include <fmt/format.h>

#include <cstring>
#include <limits>

namespace yvo::query {

std::shared_ptr<timestamped_column> make_result_column(yvo_query_result_value_type_t kind)
{
    return std::make_shared<timestamped_column>(kind, aggregation_type::none);
}

std::shared_ptr<timestamped_column> column_or_empty(const std::shared_ptr<timestamped_column> & column)
{
    return column ? column : make_result_column(yvo_query_result_none);
}

shared_buffer make_empty_text()
{
    return make_shared_buffer(slice{});
}

void append_null_point(yvo::detail::result_column_storage<std::int64_t> & storage, const yvo::timespec & ts)
{
    storage.push_back(ts, std::numeric_limits<std::int64_t>::min());
}

void append_null_point(yvo::detail::result_column_storage<double> & storage, const yvo::timespec & ts)
{
    storage.push_back(ts, std::numeric_limits<double>::quiet_NaN());
}

shared_buffer result_concat(std::int64_t value, const shared_buffer & text)
{
    const auto digits = fmt::format_int(value);
    slice bytes = text ? text->view() : slice{};
    if (bytes.data() == nullptr) bytes = slice{};
    if (!bytes.empty() && bytes[bytes.size() - 1] == 0) bytes = slice{bytes.data(), bytes.size() - 1};
    buffer joined(digits.size() + bytes.size());
    std::memcpy(joined.data(), digits.data(), digits.size());
    if (!bytes.empty()) std::memcpy(joined.data() + digits.size(), bytes.data(), bytes.size());
    return std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, std::move(joined));
}

} // namespace yvo::query

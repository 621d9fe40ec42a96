#include "query_results/columns/column_building.hpp"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <stdexcept>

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

slice text_contribution(const shared_buffer & text) noexcept
{
    if (!text || text->data() == nullptr || text->empty()) return slice{};
    const slice bytes = text->view();
    return bytes[bytes.size() - 1] == 0 ? slice{bytes.data(), bytes.size() - 1} : bytes;
}

shared_buffer join_bytes(slice left, slice right)
{
    // The lengths are summed only once the sum is known to fit.
    if (left.size() > std::numeric_limits<std::size_t>::max() - right.size())
        throw std::length_error("text too long");
    buffer joined(left.size() + right.size());
    if (!left.empty()) std::memcpy(joined.data(), left.data(), left.size());
    if (!right.empty()) std::memcpy(joined.data() + left.size(), right.data(), right.size());
    return std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, std::move(joined));
}

shared_buffer result_concat(std::int64_t value, const shared_buffer & text)
{
    const auto digits = fmt::format_int(value);
    return join_bytes(slice{reinterpret_cast<const std::uint8_t *>(digits.data()), digits.size()},
                      text_contribution(text));
}

} // namespace yvo::query

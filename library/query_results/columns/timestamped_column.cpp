#include "query_results/columns/timestamped_column.hpp"

namespace yvo::query {

std::size_t storage_index_of(yvo_query_result_value_type_t kind) noexcept
{
    switch (kind) {
    case yvo_query_result_none:
    case yvo_query_result_double:
        return 1;
    case yvo_query_result_blob:
    case yvo_query_result_string:
        return 2;
    case yvo_query_result_timestamp:
        return 3;
    case yvo_query_result_array_double:
        return 4;
    case yvo_query_result_array_int64:
        return 5;
    case yvo_query_result_array_timestamp:
        return 6;
    case yvo_query_result_array_string:
        return 7;
    case yvo_query_result_array_blob:
        return 8;
    default:
        return 0;
    }
}

namespace {

template <std::size_t... I>
result_column_storage_variant make_storage(std::size_t index, std::index_sequence<I...>)
{
    result_column_storage_variant storage;
    ((index == I ? (void)storage.emplace<I>() : (void)0), ...);
    return storage;
}

} // namespace

timestamped_column::timestamped_column(yvo_query_result_value_type_t kind, aggregation_type aggregation_kind)
    : value_type{kind}, storage{make_storage(
                            storage_index_of(kind),
                            std::make_index_sequence<std::variant_size_v<result_column_storage_variant>>{})},
      aggregation{aggregation_kind}
{
}

std::size_t timestamped_column::size() const noexcept
{
    return std::visit([](const auto & s) { return s.size(); }, storage);
}

void timestamped_column::reserve(std::size_t n)
{
    std::visit([n](auto & s) { s.reserve(n); }, storage);
}

void timestamped_column::clear() noexcept
{
    std::visit([](auto & s) { s.clear(); }, storage);
}

bool timestamped_column::is_sorted() const noexcept
{
    return std::visit([](const auto & s) { return s.is_sorted(); }, storage);
}

void timestamped_column::stable_sort()
{
    std::visit([](auto & s) { s.stable_sort(); }, storage);
}

} // namespace yvo::query

#include "query_results/group_by/column_cursor.hpp"

namespace yvo::query {
namespace {

template <bool AtEnd> column_cursor cursor_into(const result_column_storage_variant & storage) noexcept
{
    return std::visit(
        [](const auto & rows) -> column_cursor {
            using value_type = typename std::remove_cvref_t<decltype(rows)>::value_type;
            const std::size_t at = AtEnd ? rows.size() : 0;
            return column_cursor_of<value_type>{rows.timestamps.data() + at, rows.values.data() + at};
        },
        storage);
}

} // namespace

column_cursor cbegin_result_column(const result_column_storage_variant & storage) noexcept
{
    return cursor_into<false>(storage);
}

column_cursor cend_result_column(const result_column_storage_variant & storage) noexcept
{
    return cursor_into<true>(storage);
}

} // namespace yvo::query

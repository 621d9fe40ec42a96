#pragma once

// One parsed statement of the query language. The index of each alternative
// is what the statement runners dispatch on: never reorder.

#include "language/parse/admin_statements.hpp"
#include "language/parse/data_statements.hpp"
#include "language/parse/maintenance_statements.hpp"
#include "language/parse/order_book_statements.hpp"
#include "language/parse/parsed_select.hpp"

#include <cstddef>
#include <type_traits>
#include <variant>

namespace yvo::query::ast {

using parsed_statement =
    std::variant<parsed_alter_table, parsed_alter_user, parsed_analyze, parsed_attach_tags,
                 parsed_copy_select, parsed_create_aggregated_table, parsed_create_table, parsed_create_user,
                 parsed_delete, parsed_detach_tags, parsed_drop_table, parsed_drop_user,
                 parsed_drop_user_properties, parsed_get_tags, parsed_grant, parsed_import_table,
                 parsed_insert_table, parsed_nuke, parsed_orderbook, parsed_put, parsed_reload_user_config,
                 parsed_repair_table, parsed_revoke, parsed_select, parsed_set_user_properties,
                 parsed_show_disk_usage, parsed_show_grants, parsed_show_table, parsed_show_tables,
                 parsed_show_user_properties, parsed_show_users, parsed_slippage, parsed_trim, parsed_update>;

static_assert(std::variant_size_v<parsed_statement> == 34);

// The index of a record in the variant.
namespace detail {
template <typename T, typename Variant> struct index_of;
template <typename T, typename... Ts> struct index_of<T, std::variant<Ts...>>
{
    static constexpr std::size_t value = [] {
        constexpr bool same[] = {std::is_same_v<T, Ts>...};
        std::size_t i = 0;
        while (!same[i])
            ++i;
        return i;
    }();
};
} // namespace detail

template <typename T>
inline constexpr std::size_t statement_index = detail::index_of<T, parsed_statement>::value;

} // namespace yvo::query::ast

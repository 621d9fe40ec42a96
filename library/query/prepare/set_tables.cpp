#include "query/prepare/set_tables.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "records/entries/entry_type.hpp"

#include <string_view>
#include <variant>

namespace yvo::query {

namespace {

constexpr std::string_view no_table_found = "Could not find any table.";
constexpr std::string_view no_joined_table_found = "Could not find any table for the right part of the join.";

// A found entry's alias text: its bytes without a final zero byte.
yvo::alias<> alias_of_found(const kernel::search_result & found)
{
    const auto * first = found.alias.data();
    std::size_t size = found.alias.size();
    if (size != 0 && first[size - 1] == 0) --size;
    return make_alias(std::string{reinterpret_cast<const char *>(first), size});
}

void merge_sub_selects(table_map & tables, const expression & node)
{
    if (const auto * sub = std::get_if<variant::recursive_wrapper<sub_select>>(&node.base())) {
        // The sub-select's own expressions name its table's columns, not ours.
        insert_table_if_absent(tables, make_alias(sub->get().table), table_origin::lookup);
        return;
    }
    for_each_operand(node, [&](const expression & operand) { merge_sub_selects(tables, operand); });
}

} // namespace

tl::expected<std::size_t, yvo_error_t> add_identifiers(error_trace & errors, table_map & tables,
                                                       table_origin bit, const table_source_list & list)
{
    std::size_t count = 0;
    for (const auto & source : list) {
        const auto * named = std::get_if<named_identifier>(&source);
        if (named == nullptr) continue;
        if (!named->table.qualifier.empty()) {
            errors.append_error("Expected a table name instead of qualified column: {}. Please quote table "
                                "names containing dots.",
                                named->table);
            return tl::unexpected{yvo_e_invalid_query};
        }
        const auto key = make_alias(named->table.name);
        merge_table(tables, key, bit, named->alias.empty() ? key : make_alias(named->alias));
        ++count;
    }
    return count;
}

yvo_error_t merge_entries_to_tables(prerequest & prepared, found_entry_filter filter, table_origin bit,
                                    const table_source_list & list,
                                    std::span<const kernel::search_result> found,
                                    const as_tables_results & as_tables)
{
    const auto named = add_identifiers(prepared.errors, prepared.tables, bit, list);
    if (!named) return named.error();
    std::size_t count = *named;
    for (const auto & entry : found) {
        if (filter == found_entry_filter::tables_only && entry.type != kernel::entry_type::ts) continue;
        const auto alias = alias_of_found(entry);
        merge_table(prepared.tables, alias, bit, alias);
        ++count;
    }
    if (!as_tables.empty()) {
        // An as_tables entry already there is kept as it is, its origin too.
        insert_table_if_absent(prepared.tables, reserved::table::as_tables, bit);
        ++count;
    }
    if (count != 0 || list.empty()) return yvo_e_ok;
    return yvo_e_alias_not_found;
}

void merge_lookup_to_tables(prerequest & prepared, const std::list<client_function> & select_list)
{
    for (const auto & item : select_list)
        merge_sub_selects(prepared.tables, item.expression);
}

yvo_error_t set_tables::execute() const
{
    const auto & found = prepared_.found_entries;
    const yvo_error_t from = merge_entries_to_tables(
        prepared_, found_entry_filter::tables_only, table_origin::from, from_, found.tables, found.as_tables);
    if (client::is_failure(from) && !ignore_missing_) {
        if (from == yvo_e_alias_not_found) prepared_.errors.append_error(no_table_found);
        return from;
    }
    if (!join_.empty()) {
        const yvo_error_t join =
            merge_entries_to_tables(prepared_, found_entry_filter::tables_only, table_origin::join, join_,
                                    found.joined_tables, found.joined_as_tables);
        if (client::is_failure(join) && !ignore_missing_) {
            prepared_.errors.append_error(no_joined_table_found);
            return join;
        }
    }
    if (client_functions_ != nullptr) merge_lookup_to_tables(prepared_, *client_functions_);
    return yvo_e_ok;
}

yvo_error_t set_entries::execute() const
{
    if (from_.empty()) return yvo_e_invalid_argument;
    const auto & found = prepared_.found_entries;
    const yvo_error_t from = merge_entries_to_tables(
        prepared_, found_entry_filter::every_entry, table_origin::from, from_, found.tables, found.as_tables);
    if (client::is_failure(from)) {
        if (from == yvo_e_alias_not_found) prepared_.errors.append_error(no_table_found);
        return from;
    }
    if (!join_.empty()) {
        const yvo_error_t join =
            merge_entries_to_tables(prepared_, found_entry_filter::every_entry, table_origin::join, join_,
                                    found.joined_tables, found.joined_as_tables);
        if (client::is_failure(join)) {
            prepared_.errors.append_error(no_joined_table_found);
            return join;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query

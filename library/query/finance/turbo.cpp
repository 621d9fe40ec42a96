#include "query/finance/turbo.hpp"

#include <algorithm>
#include <variant>

namespace yvo::finance {

namespace {

const query::identifier * column_of(const query::client_function & item) noexcept
{
    return std::get_if<query::identifier>(&item.expression.base());
}

bool name_less(const yvo::alias<> & a, const yvo::alias<> & b) noexcept
{
    return a.name < b.name;
}

} // namespace

turbo::alias_map make_aliases_map(const std::list<query::client_function> & select_list)
{
    turbo::alias_map aliases;
    aliases.reserve(select_list.size() + 1);
    for (const query::client_function & item : select_list) {
        const query::identifier * column = column_of(item);
        if (column == nullptr || column->name.empty()) continue;
        const std::string & key = item.alias.empty() ? column->name : item.alias;
        aliases.try_emplace(key, column->name);
    }
    aliases.try_emplace("$timestamp", "$timestamp");
    return aliases;
}

bool turbo::is_star() const noexcept
{
    return aliases_.size() == 1 && aliases_.contains("*");
}

bool turbo::analyze_query(const query::ast::parsed_select & select)
{
    statement_ = select;
    tables_.clear();
    aliases_.clear();
    for (const query::client_function & item : select.select_list)
        if (column_of(item) == nullptr) return false;
    const query::conditional_expression always{true};
    if (select.from.type != query::join_type::none) return false;
    if (!(select.prewhere == always) || !(select.having == always)) return false;
    if (select.restrict_to.restriction != kernel::restriction_type::none) return false;
    if (!select.group_by.empty() || select.pivot.has_value()) return false;
    if (select.max_rows != 0 || select.skipped_rows_count != 0) return false;

    tables_.reserve(select.from.left_tables.size());
    for (const query::table_source & source : select.from.left_tables) {
        const auto * named = std::get_if<query::named_identifier>(&source);
        if (named == nullptr) {
            tables_.clear();
            return false;
        }
        yvo::alias<> table = make_alias(named->table.name);
        const auto at = std::lower_bound(tables_.begin(), tables_.end(), table, name_less);
        if (at != tables_.end() && at->name == table.name) continue;
        tables_.insert(at, std::move(table));
    }

    if (select.select_list.size() == 1) {
        if (column_of(select.select_list.front())->name != "*") return false;
        aliases_.emplace("*", "*");
        return true;
    }
    aliases_ = make_aliases_map(select.select_list);
    return true;
}

std::vector<turbo::column_info> turbo::map_columns(const std::vector<column_info> & columns) const
{
    if (is_star()) return columns;
    std::vector<column_info> mapped;
    for (const column_info & c : columns)
        if (const auto at = aliases_.find(c.name); at != aliases_.end())
            mapped.push_back({at->second, c.position});
    return mapped;
}

void turbo::remap_with_aliases(const position_map & in, position_map & out) const
{
    if (is_star()) {
        if (&in != &out) out = in;
        return;
    }
    out.clear();
    out.reserve(in.size());
    for (const auto & [name, position] : in)
        if (const auto at = aliases_.find(name); at != aliases_.end()) out.try_emplace(at->second, position);
}

} // namespace yvo::finance

#include "query/prepare/expand_star.hpp"

#include "language/parse/clone.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

namespace {

// Identifiers are searched and rewritten through every operation node, never
// inside a sub-select.
template <typename Expression, typename Visit> void for_each_identifier(Expression & node, Visit && visit)
{
    if (auto * column = std::get_if<identifier>(&node.base())) {
        visit(*column);
        return;
    }
    for_each_operand(node, [&](Expression & operand) { for_each_identifier(operand, visit); });
}

template <typename Visit> void for_each_sub_select(const expression & node, Visit && visit)
{
    if (const auto * sub = std::get_if<variant::recursive_wrapper<sub_select>>(&node.base())) {
        visit(sub->get());
        return;
    }
    for_each_operand(node, [&](const expression & operand) { for_each_sub_select(operand, visit); });
}

bool contains_star(const expression & node)
{
    bool found = false;
    for_each_identifier(node, [&](const identifier & column) { found = found || has_star(column); });
    return found;
}

const identifier * as_identifier(const expression & node)
{
    return std::get_if<identifier>(&node.base());
}

bool is_bare_star(const client_function & item)
{
    const auto * column = as_identifier(item.expression);
    return column != nullptr && column->qualifier.empty() && column->name == "*" && column->json_path.empty();
}

client_function column_item(const identifier & column)
{
    return client_function{identifier{column}};
}

void give_table(identifier & column, const yvo::alias<> & table)
{
    column.qualifier = table.name;
    column.qualifier_id = table.id;
}

// Expressions compare by their text: it names every node and value.
bool same_item(const client_function & left, const client_function & right, const std::string & left_text)
{
    return left.alias == right.alias && left_text == right.expression.print();
}

void replace_all(std::string & text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The outer columns a sub-select's range bounds name, hidden, unless the
// output list already holds them.
void add_sub_select_columns(const expression & node, const table_map & tables,
                            std::list<client_function> & output)
{
    for_each_sub_select(node, [&](const sub_select & sub) {
        const auto add_bound = [&](const auto & bound) {
            const auto * named = std::get_if<identifier>(&bound);
            if (named == nullptr) return;
            identifier column = *named;
            if (!column.name.empty() && column.name.front() == '$') {
                column.qualifier.clear();
                column.qualifier_id = {};
            } else {
                for (const auto & [key, table] : tables)
                    if (table.alias.name == column.qualifier) {
                        give_table(column, table.alias);
                        break;
                    }
            }
            if (has_column(output, column)) return;
            auto hidden = column_item(column);
            hidden.hidden = true;
            output.push_back(std::move(hidden));
        };
        add_bound(sub.range_begin);
        add_bound(sub.range_end);
    });
}

} // namespace

bool has_star(const identifier & column) noexcept
{
    return column.name == "*" || column.qualifier == "*";
}

bool has_column(const std::list<client_function> & items, const identifier & column)
{
    return std::ranges::any_of(items, [&](const client_function & item) {
        const auto * named = as_identifier(item.expression);
        return named != nullptr && *named == column;
    });
}

void replace_stars(expression & node, const identifier & column, bool qualify)
{
    for_each_identifier(node, [&](identifier & found) {
        if (found.name == "*") {
            if (!found.qualifier.empty()) {
                if (found.qualifier == column.qualifier) found.name = column.name;
            } else {
                found.name = column.name;
                if (qualify) {
                    found.qualifier = column.qualifier;
                    found.qualifier_id = column.qualifier_id;
                }
            }
        }
        if (found.qualifier == "*" && found.name == column.name) {
            found.qualifier = column.qualifier;
            found.qualifier_id = column.qualifier_id;
        }
    });
}

yvo_error_t expand_star::execute() const
{
    const auto & select_list = statement_.select_list;
    if (select_list.empty()) return yvo_e_ok;
    auto & output = prepared_.client_functions;
    output.clear();

    if (std::ranges::any_of(select_list, is_bare_star)) {
        const bool any_general =
            std::ranges::any_of(prepared_.tables, [](const auto & t) { return is_general_table(t.second); });
        if (!any_general && !has_column(select_list, reserved::identifier::timestamp))
            output.push_back(column_item(reserved::identifier::timestamp));
        if (!has_column(select_list, reserved::identifier::table))
            output.push_back(column_item(reserved::identifier::table));
    }

    std::vector<const client_function *> starred;
    for (const auto & item : select_list) {
        if (contains_star(item.expression)) {
            starred.push_back(&item);
            continue;
        }
        add_sub_select_columns(item.expression, prepared_.tables, output);
        output.push_back(item);
    }
    if (starred.empty()) return yvo_e_ok;

    const bool qualify = statement_.from.type != join_type::none;
    // Under each column name, the items already made for it (without a join:
    // one column of several tables expands once).
    std::multimap<std::string, const client_function *> by_name;
    std::list<client_function> expansion;
    for (const auto * star : starred) {
        for (const auto & [key, table] : prepared_.tables) {
            const auto & columns = table.table_columns.columns;
            if (columns.empty()) continue;
            std::vector<const std::pair<const std::string, kernel::column_info> *> ordered;
            ordered.reserve(columns.size());
            for (const auto & column : columns)
                ordered.push_back(&column);
            std::ranges::stable_sort(ordered, {}, [](const auto * column) { return column->second.index; });
            for (const auto * column : ordered) {
                identifier target{table.alias.name, column->first};
                client_function made = *star;
                made.expression = clone(star->expression);
                replace_stars(made.expression, target, qualify);
                replace_all(made.text, "*.", table.alias.name + ".");
                replace_all(made.text, ".*", "." + column->first);
                replace_all(made.text, "*", qualify ? target.str() : column->first);
                if (contains_star(made.expression)) continue;
                const auto made_text = made.expression.print();
                if (std::ranges::any_of(
                        output, [&](const client_function & f) { return same_item(made, f, made_text); }))
                    continue;
                if (!qualify) {
                    const auto [first, last] = by_name.equal_range(column->first);
                    if (std::any_of(first, last, [&](const auto & entry) {
                            return same_item(made, *entry.second, made_text);
                        }))
                        continue;
                }
                expansion.push_back(std::move(made));
                if (!qualify) by_name.emplace(column->first, &expansion.back());
            }
        }
    }
    output.splice(output.end(), expansion);
    return yvo_e_ok;
}

} // namespace yvo::query

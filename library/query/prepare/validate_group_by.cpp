#include "query/prepare/validate_group_by.hpp"

#include "errors/result_code.hpp"
#include "language/parse/default_time_ranges.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/column_types.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <variant>

namespace yvo::query {

namespace {

constexpr std::int64_t one_day_ns = 86'400'000'000'000;

bool is_as_range(const time::duration_with_start & group) noexcept
{
    return group.start_time == time::duration_with_start::as_range;
}

// Whether a select item is the column itself, without aggregation; the
// qualifier is not compared.
bool selects_bare(const prerequest & prepared, const std::string & name)
{
    return std::ranges::any_of(prepared.client_functions, [&](const client_function & item) {
        native_function function;
        return get_native_function(item.expression, function) &&
               function.aggregation == aggregation_type::none && function.column.name == name;
    });
}

class group_adder
{
  public:
    group_adder(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, p_{prepared}
    {
    }

    yvo_error_t add(const ast::group_by_item & item)
    {
        return std::visit([&](const auto & held) { return add_item(held); }, item);
    }

  private:
    yvo_error_t add_item(const time::duration & width) { return add_duration(width); }

    yvo_error_t add_item(const ast::duration_with_day_start & group)
    {
        if (!group.group_duration.has_date_part()) {
            p_.errors.append_error("GROUP BY with custom day start must specify date duration.");
            return yvo_e_invalid_query;
        }
        if (is_as_range(group)) {
            if (const yvo_error_t code = resolve_as_range_start(); code != yvo_e_ok) return code;
        } else {
            const std::int64_t time_of_day = group.start_time.time_since_epoch().count();
            if (time_of_day >= one_day_ns) {
                p_.errors.append_error("GROUP BY with custom day start must specify valid time of day.");
                return yvo_e_invalid_query;
            }
            p_.range_start = time::from_wide_ns(time_of_day);
        }
        return add_duration(group.group_duration);
    }

    yvo_error_t add_item(const ast::duration_with_start & group)
    {
        if (!is_as_range(group)) {
            p_.errors.append_error(
                "GROUP BY with custom start time is only supported with 'AS RANGE' specifier.");
            return yvo_e_not_implemented;
        }
        if (const yvo_error_t code = resolve_as_range_start(); code != yvo_e_ok) return code;
        return add_duration(group.group_duration);
    }

    yvo_error_t add_item(const identifier & column)
    {
        const bool by_table = column.name == reserved::identifier::table.name;
        const bool by_timestamp = column.name == reserved::identifier::timestamp.name;
        if ((by_table || by_timestamp) && !column.qualifier.empty()) {
            p_.errors.append_error("The special column {} cannot be qualified (see '{}').", column.name,
                                   column.str());
            return yvo_e_invalid_query;
        }
        if (by_table) {
            if (p_.group_by_table) {
                p_.errors.append_error("Cannot GROUP BY {} twice.", column.name);
                return yvo_e_invalid_query;
            }
            p_.group_by_table = true;
            return yvo_e_ok;
        }
        if (by_timestamp) {
            if (!p_.group_duration.is_zero()) {
                p_.errors.append_error("Cannot GROUP BY duration and {}.", column.name);
                return yvo_e_invalid_query;
            }
            p_.group_by_timestamp = true;
            p_.group_duration = time::duration{.nanoseconds = 1};
            return yvo_e_ok;
        }
        if (!column.qualifier.empty()) return add_qualified_identifier(column);
        for (const auto & [key, table] : p_.tables) {
            identifier qualified = column;
            qualified.qualifier = key.name;
            qualified.qualifier_id = key.id;
            if (const yvo_error_t code = add_qualified_identifier(qualified); code != yvo_e_ok) return code;
        }
        return yvo_e_ok;
    }

    yvo_error_t add_duration(const time::duration & width)
    {
        // Buckets of no width would divide every timestamp by zero.
        if (width.is_zero()) {
            p_.errors.append_error("GROUP BY duration must be greater than 0.");
            return yvo_e_invalid_query;
        }
        if (!p_.group_duration.is_zero()) {
            p_.errors.append_error("GROUP BY clause may have at most one duration.");
            return yvo_e_invalid_query;
        }
        if (!selects_bare_timestamp()) {
            p_.errors.append_error("The '{}' column must be selected when grouping by duration",
                                   reserved::identifier::timestamp.name);
            return yvo_e_invalid_query;
        }
        if (width.has_date_part() && width.has_time_part()) {
            p_.errors.append_error(
                "GROUP BY duration may specify grouping by either date (years, months, days) or "
                "time (seconds, nanoseconds), but not both.");
            return yvo_e_invalid_query;
        }
        p_.group_duration = width;
        return yvo_e_ok;
    }

    bool selects_bare_timestamp() const { return selects_bare(p_, reserved::identifier::timestamp.name); }

    // AS RANGE aligns the buckets to the start of the statement's one range.
    yvo_error_t resolve_as_range_start()
    {
        const time_ranges_spec & in_range = statement_.time_ranges;
        if (is_default_time_ranges(in_range)) {
            p_.errors.append_error(
                "GROUP BY with custom start time using 'AS RANGE' requires an explicit IN RANGE clause.");
            return yvo_e_invalid_query;
        }
        if (in_range.ranges.size() == 1 && in_range.months.empty() && in_range.weekdays.empty() &&
            in_range.time_windows.empty() && in_range.datepart.part == time::datepart::none) {
            // Kept as the time it is: a begin before 1677 or after 2262 has
            // no 64-bit count of nanoseconds.
            p_.range_start = in_range.ranges.front().begin;
            return yvo_e_ok;
        }
        p_.errors.append_error("GROUP BY with custom start time using 'AS RANGE' requires a single range in "
                               "the IN RANGE clause.");
        return yvo_e_invalid_query;
    }

    yvo_error_t add_qualified_identifier(const identifier & column)
    {
        const auto table = p_.tables.find(make_alias(column.qualifier));
        if (table == p_.tables.end()) {
            p_.errors.append_error("GROUP BY on table '{}' which is not in FROM clause.", column.qualifier);
            return yvo_e_invalid_query;
        }
        const auto & columns = table->second.table_columns.columns;
        const auto found = columns.find(column.name);
        if (found == columns.end()) {
            // Another table of the statement has it: that table records it.
            const bool elsewhere = std::ranges::any_of(p_.tables, [&](const auto & entry) {
                return entry.second.table_columns.columns.contains(column.name);
            });
            if (elsewhere) return yvo_e_ok;
            p_.errors.append_error("GROUP BY column '{}' is not present in any selected table.", column.name);
            return yvo_e_column_not_found;
        }
        if (!selects_bare(p_, column.name)) {
            p_.errors.append_error("GROUP BY column '{}' is not present in SELECT clause.", column.name);
            return yvo_e_invalid_query;
        }
        if (statement_.pivot) {
            const auto * pivoted = std::get_if<identifier>(&statement_.pivot->expression.base());
            if (pivoted != nullptr && pivoted->name == column.name) {
                p_.errors.append_error("Cannot group by PIVOT column '{}'.", column.name);
                return yvo_e_invalid_query;
            }
        }
        if (!column.json_path.empty()) {
            p_.errors.append_error("GROUP BY Json index is not supported.");
            return yvo_e_not_implemented;
        }
        p_.group_columns[column.qualifier].try_emplace(found->second.index, column.name);
        return yvo_e_ok;
    }

    const ast::parsed_select & statement_;
    prerequest & p_;
};

// A grouped select list may hold no transformation: it would run over the
// buckets, not the rows. Sub-selects are not entered.
yvo_error_t check_expression(prerequest & prepared, const expression & node)
{
    if (const auto * transformation = get_unary<transformation_op>(node)) {
        prepared.errors.append_error(
            "Transformations such as '{}' are not supported together with GROUP BY clause.",
            transformation->op.print(transformation->operand.print()));
        return yvo_e_not_implemented;
    }
    yvo_error_t code = yvo_e_ok;
    for_each_operand(node, [&](const expression & operand) {
        if (!client::is_failure(code)) code = check_expression(prepared, operand);
    });
    return code;
}

// The groups of several tables merge by their keys' values, so a key column
// of one name must be of types whose values can be equal in every table
// that has it; kept apart (GROUP BY $table, or one joined row of an ASOF
// JOIN), each table's keys stay its own.
yvo_error_t check_merged_key_types(prerequest & prepared, bool joined)
{
    if (prepared.group_by_table || joined) return yvo_e_ok;
    struct first_holder
    {
        const std::string * table;
        kernel::column_type type;
    };
    std::map<std::string_view, first_holder> seen;
    for (const auto & [table, keys] : prepared.group_columns) {
        const auto info = prepared.tables.find(make_alias(table));
        if (info == prepared.tables.end()) continue;
        for (const auto & [index, name] : keys) {
            const auto column = info->second.table_columns.columns.find(name);
            if (column == info->second.table_columns.columns.end()) continue;
            const kernel::column_type type = column->second.type;
            const auto [first, added] = seen.try_emplace(name, first_holder{&table, type});
            if (added || column_types_meet(first->second.type, type)) continue;
            prepared.errors.append_error(
                "GROUP BY column '{}' is {} in table '{}' and {} in table '{}', and the groups of several "
                "tables meet by their keys' values. Group by a column of one type in every table (STRING, "
                "SYMBOL and BLOB keys meet by their texts), or add $table to the GROUP BY to keep each "
                "table's groups apart.",
                name, column_type_label(first->second.type), *first->second.table, column_type_label(type),
                table);
            return yvo_e_incompatible_type;
        }
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t validate_group_by::execute() const
{
    if (statement_.group_by.empty()) return yvo_e_ok;
    if (prepared_.tables.empty()) {
        prepared_.errors.append_error("GROUP BY clause without tables is not allowed.");
        return yvo_e_invalid_argument;
    }
    prepared_.group_duration = {};
    prepared_.group_columns.clear();
    prepared_.interpolation = statement_.interpolation;

    group_adder adder{statement_, prepared_};
    for (const ast::group_by_item & item : statement_.group_by)
        if (const yvo_error_t code = adder.add(item); code != yvo_e_ok) return code;

    if (prepared_.group_by_table && is_asof_join(statement_.from.type)) {
        prepared_.errors.append_error("GROUP BY $table cannot be used with ASOF JOIN.");
        return yvo_e_invalid_query;
    }
    if (const yvo_error_t code = check_merged_key_types(prepared_, is_asof_join(statement_.from.type));
        code != yvo_e_ok)
        return code;
    for (const client_function & item : statement_.select_list)
        if (const yvo_error_t code = check_expression(prepared_, item.expression); client::is_failure(code))
            return code;
    return yvo_e_ok;
}

} // namespace yvo::query

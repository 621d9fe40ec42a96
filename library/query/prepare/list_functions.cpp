#include "query/prepare/list_functions.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/column_types.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace yvo::query {

namespace {

using category = expression_column_category;

template <typename Node> constexpr int arity_of = query::detail::operation_arity<Node>::value;

template <typename Node, typename Tag>
constexpr bool holds_tag_v = std::is_same_v<Node, unary_node<Tag>> || std::is_same_v<Node, binary_node<Tag>>;

bool is_plain(const native_function & f, const identifier & reserved) noexcept
{
    return f.aggregation == aggregation_type::none && f.column == reserved;
}

bool starts_with_dollar(const std::string & name) noexcept
{
    return !name.empty() && name.front() == '$';
}

// The functions the statement needs, in the order they were first met: the
// registration, and with it the message a failure gives, follows the select
// list.
class function_list
{
  public:
    void add(const native_function & function, std::uint64_t position)
    {
        if (index_.contains(function)) return;
        index_.emplace(function, entries_.size());
        entries_.emplace_back(function, position);
    }
    bool empty() const noexcept { return entries_.empty(); }
    const auto & entries() const noexcept { return entries_; }

  private:
    std::vector<std::pair<native_function, std::uint64_t>> entries_;
    std::unordered_map<native_function, std::size_t, native_function_hash> index_;
};

const kernel::column_info timestamp_column{kernel::column_type::timestamp,
                                           static_cast<kernel::ts_column_index>(-1), std::nullopt};
const kernel::column_info rowid_column{kernel::column_type::int64, static_cast<kernel::ts_column_index>(-2),
                                       std::nullopt};

class function_lister
{
  public:
    function_lister(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, p_{prepared}, asof_{is_asof_join(statement.from.type)},
          grouped_{!prepared.group_columns.empty() || !prepared.group_duration.is_zero()}
    {
    }

    yvo_error_t run()
    {
        auto & items = p_.client_functions;
        const bool any_unary =
            std::ranges::any_of(items, [](const auto & f) { return has_unary_aggregations(f.expression); });
        any_aggregation_ =
            std::ranges::any_of(items, [](const auto & f) { return has_aggregations(f.expression); });
        const bool client_side = asof_ || statement_.pivot.has_value();
        if (!statement_.group_by.empty()) {
            p_.aggregated = true;
            p_.client_grouping = client_side;
        } else if (any_aggregation_) {
            p_.aggregated = any_unary;
            p_.client_grouping = client_side;
        } else {
            p_.aggregated = false;
            p_.client_grouping = false;
        }

        for (auto & item : items)
            requalify(item.expression);

        bool special_only = false;
        bool constant_item = false;
        // An aggregation of a constant folds one value a row: the rows of
        // the columns read beside it, which it does not read itself.
        const bool aggregates_constant =
            std::ranges::any_of(items, [](const auto & f) { return aggregates_a_constant(f.expression); });
        const auto pivot_text = statement_.pivot ? statement_.pivot->expression.print() : std::string{};
        for (const auto & item : items) {
            const auto kind = column_category(item.expression);
            if (kind == category::timestamp || kind == category::table) special_only = true;
            constant_item = constant_item || kind == category::constant;
            if (statement_.pivot && item.expression.print() == pivot_text) continue;
            if (const yvo_error_t code = check(item.expression); client::is_failure(code)) return code;
        }
        if (p_.client_grouping) p_.aggregated = false;

        function_list functions;
        for (const auto & item : items)
            extract(item.expression, item.column_index.value_or(function_column::no_position), functions);
        extract_condition_columns(p_.post_join_where, functions);
        // Without a join the WHERE stays whole for the nodes and the
        // condition above is TRUE: a select list of special columns alone
        // then reads the columns that WHERE tests, which the rows need.
        // Grouped by keys alone, nothing folds such a column into one row
        // per key, so that statement is still refused.
        const bool keys_only = !statement_.group_by.empty() && p_.group_duration.is_zero();
        special_only = special_only || aggregates_constant;
        if (special_only && functions.empty() && !keys_only)
            for (const auto * condition : {&p_.prewhere, &p_.where})
                extract_condition_columns(*condition, functions);
        if (special_only && functions.empty()) {
            // A literal is no special column: beside one, the refusal names
            // both, so that it stays true, and says what the statement lacks.
            if (constant_item) {
                p_.errors.append_error("Cannot select only special columns and constants: select a column "
                                       "of the table as well.");
                return yvo_e_invalid_query;
            }
            p_.errors.append_error("Cannot select only special columns.");
            append_special_only_fix(keys_only);
            return yvo_e_invalid_query;
        }
        if (const yvo_error_t code = add_asof_columns(functions); client::is_failure(code)) return code;
        for (const auto & [function, position] : functions.entries())
            if (const yvo_error_t code = file(function, position); client::is_failure(code)) return code;
        return yvo_e_ok;
    }

  private:
    static bool aggregates_a_constant(const expression & node)
    {
        if (const auto * aggregation = get_unary<aggregation_op>(node); aggregation != nullptr)
            if (is_constant(aggregation->operand)) return true;
        bool found = false;
        for_each_operand(
            node, [&](const expression & operand) { found = found || aggregates_a_constant(operand); });
        return found;
    }

    // What a select list of special columns lacks, with a column of the
    // first table: one of its columns, or (unless grouped by keys alone) a
    // WHERE on one.
    void append_special_only_fix(bool keys_only)
    {
        const std::string_view or_where =
            keys_only ? "" : " (a WHERE on one of its columns does as well, keeping the rows it selects)";
        const auto first = p_.tables.begin();
        const std::string * column = nullptr;
        if (first != p_.tables.end()) {
            kernel::ts_column_index lowest = 0;
            for (const auto & [name, info] : first->second.table_columns.columns)
                if (column == nullptr || info.index < lowest) {
                    column = &name;
                    lowest = info.index;
                }
        }
        if (column == nullptr) {
            p_.errors.append_error("Select a column of the table beside them{}.", or_where);
            return;
        }
        // Grouped, a plain column would have to be a key: an aggregation of
        // one gives each group its row.
        if (grouped_ || !statement_.group_by.empty())
            p_.errors.append_error("Select an aggregation of a column of the table beside them, as in "
                                   "count({}){}.",
                                   *column, or_where);
        else
            p_.errors.append_error("Select a column of the table beside them, as in SELECT $timestamp, {} "
                                   "FROM {}{}.",
                                   *column, first->first.name, or_where);
    }
    void requalify(expression & node)
    {
        if (auto * column = std::get_if<identifier>(&node.base())) {
            for (const auto & [key, table] : p_.tables)
                if (table.alias.name == column->qualifier) {
                    column->qualifier = key.name;
                    column->qualifier_id = key.id;
                    break;
                }
            return;
        }
        for_each_operand(node, [&](expression & operand) { requalify(operand); });
    }

    void stop_node_aggregation(bool group_on_client)
    {
        p_.aggregated = false;
        if (group_on_client) p_.client_grouping = true;
    }

    yvo_error_t check(const expression & node)
    {
        native_function function;
        if (get_native_function(node, function)) return native_rule(function);
        return std::visit(
            [&]<typename Node>(const Node & held) -> yvo_error_t {
                if constexpr (std::is_same_v<Node, unary_node<aggregation_op>>) {
                    stop_node_aggregation(true);
                    return yvo_e_ok;
                } else if constexpr (holds_tag_v<Node, covariance> || holds_tag_v<Node, correlation> ||
                                     holds_tag_v<Node, slope>) {
                    // Folded on the client, grouped or not, as an aggregation of a
                    // computed argument is: one value over all the tables' rows, or
                    // one a table under GROUP BY $table, beside a row of its own.
                    stop_node_aggregation(true);
                    return yvo_e_ok;
                } else if constexpr (std::is_same_v<Node, binary_node<time_weighted_avg>>) {
                    const auto * over = std::get_if<identifier>(&held.get().rhs.base());
                    if (over == nullptr || *over != reserved::identifier::timestamp) {
                        p_.errors.append_error(
                            "time_weighted_avg is currently only supported for $timestamp.");
                        return yvo_e_not_implemented;
                    }
                    stop_node_aggregation(true);
                    return yvo_e_ok;
                } else if constexpr (std::is_same_v<Node, unary_node<transformation_op>>) {
                    if (!any_aggregation_) return yvo_e_ok;
                    p_.errors.append_error("Column '{}' cannot be mixed with aggregations.",
                                           held.get().op.print(held.get().operand.print()));
                    return yvo_e_invalid_query;
                } else if constexpr (std::is_same_v<Node, unary_node<agg_timestamp>>) {
                    if (asof_) {
                        p_.errors.append_error(
                            "Aggregation $timestamp subcolumn cannot be used with ASOF JOIN.");
                        return yvo_e_invalid_query;
                    }
                    return check(held.get().operand);
                } else if constexpr (std::is_same_v<Node, unary_node<window_op>>) {
                    if (asof_) {
                        p_.errors.append_error(
                            "Window functions not yet implemented with ASOF JOIN (see '{}').",
                            held.get().op.print(held.get().operand.print()));
                        return yvo_e_not_implemented;
                    }
                    return check_in_window(node, [&] { return check(held.get().operand); });
                } else if constexpr (std::is_same_v<Node, binary_node<lead_op>> ||
                                     std::is_same_v<Node, binary_node<lag_op>>) {
                    return check_in_window(node, [&] { return check_operands(node); });
                } else if constexpr (arity_of<Node> > 0) {
                    return check_operands(node);
                } else {
                    return yvo_e_ok;
                }
            },
            node.base());
    }

    yvo_error_t check_operands(const expression & node)
    {
        yvo_error_t code = yvo_e_ok;
        bool stopped = false;
        for_each_operand(node, [&](const expression & operand) {
            if (stopped) return;
            code = check(operand);
            stopped = client::is_failure(code);
        });
        return code;
    }

    template <typename Check> yvo_error_t check_in_window(const expression & window, Check && check_window)
    {
        if (window_text_ != nullptr) return check_window();
        const std::string text = window.print();
        window_text_ = &text;
        const yvo_error_t code = check_window();
        window_text_ = nullptr;
        return code;
    }

    yvo_error_t native_rule(const native_function & function)
    {
        const auto & name = function.column.name;
        if (function.aggregation != aggregation_type::none &&
            function.column == reserved::identifier::timestamp && asof_) {
            p_.errors.append_error("Unsupported $timestamp aggregation with ASOF JOIN (see '{}').",
                                   to_string(function));
            return yvo_e_not_implemented;
        }
        if (!grouped_) {
            if (function.aggregation == aggregation_type::array_accum) {
                p_.errors.append_error("array_accum is currently unsupported without GROUP BY clause.");
                return yvo_e_not_implemented;
            }
            if (function.aggregation != aggregation_type::none || !any_aggregation_) return yvo_e_ok;
            if (!starts_with_dollar(name)) {
                p_.errors.append_error(
                    "Column '{}' must appear in the GROUP BY clause or be used in an aggregate function.",
                    to_string(function));
                return yvo_e_invalid_query;
            }
            if (function.column == reserved::identifier::table || name == "$key") return yvo_e_ok;
            p_.errors.append_error("Special column '{}' must appear in the GROUP BY clause.",
                                   to_string(function));
            return yvo_e_invalid_query;
        }
        if (function.aggregation == aggregation_type::none && !starts_with_dollar(name)) {
            const bool grouped_by =
                std::ranges::any_of(statement_.group_by, [&](const ast::group_by_item & item) {
                    const auto * key = std::get_if<identifier>(&item);
                    return key != nullptr && key->name == name &&
                           (key->qualifier.empty() || function.column.qualifier.empty() ||
                            key->qualifier == function.column.qualifier);
                });
            if (grouped_by) return yvo_e_ok;
            p_.errors.append_error("GROUP BY clause expects an aggregation function applied to columns.");
            // A window of a grouped statement runs over its groups, not over
            // the rows: it takes what each group gives.
            if (window_text_ != nullptr)
                p_.errors.append_error(
                    "'{}' runs over the groups of the GROUP BY, whose column '{}' has no one "
                    "value: give the window an aggregation of it, as in "
                    "sum(sum({})) OVER (), or group by '{}'.",
                    *window_text_, name, name, name);
            return yvo_e_invalid_query;
        }
        if (function.aggregation == aggregation_type::array_accum) {
            if (statement_.pivot) {
                p_.errors.append_error("array_accum is currently unsupported with PIVOT ON clause.");
                return yvo_e_not_implemented;
            }
            p_.client_grouping = true;
        }
        return yvo_e_ok;
    }

    static void extract(const expression & node, std::uint64_t position, function_list & functions)
    {
        native_function function;
        if (get_native_function(node, function)) {
            const bool fixed = is_plain(function, reserved::identifier::timestamp) ||
                               is_plain(function, reserved::identifier::table) ||
                               is_plain(function, reserved::identifier::api_version) ||
                               is_plain(function, reserved::identifier::server_version);
            if (!fixed) functions.add(function, position);
            return;
        }
        for_each_operand(node, [&](const expression & operand) { extract(operand, position, functions); });
    }

    static void extract_condition_columns(const conditional_expression & node, function_list & functions)
    {
        if (const auto * column = std::get_if<identifier>(&node.base())) {
            if (!starts_with_dollar(column->name))
                functions.add(native_function{aggregation_type::none, *column}, function_column::no_position);
            return;
        }
        for_each_operand(node, [&](const conditional_expression & operand) {
            extract_condition_columns(operand, functions);
        });
    }

    static const named_identifier * first_named(const table_source_list & list)
    {
        for (const auto & source : list)
            if (const auto * named = std::get_if<named_identifier>(&source)) return named;
        return nullptr;
    }

    yvo_error_t add_asof_columns(function_list & functions)
    {
        if (!asof_ || (p_.prewhere_evaluation != evaluation_type::evaluate &&
                       p_.where_evaluation != evaluation_type::evaluate))
            return yvo_e_ok;
        const auto kind = statement_.from.type;
        const auto add_side = [&](const table_source_list & side) -> yvo_error_t {
            const auto * named = first_named(side);
            if (named == nullptr) return yvo_e_ok;
            const auto table = p_.tables.find(make_alias(named->table.name));
            if (table == p_.tables.end()) {
                p_.errors.append_error("Cannot find table information for {}", named->table.name);
                return yvo_e_internal_local;
            }
            for (const auto & [name, column] : table->second.table_columns.columns)
                functions.add(native_function{aggregation_type::none, identifier{table->first.name, name}},
                              function_column::no_position);
            return yvo_e_ok;
        };
        if (kind == join_type::left || kind == join_type::full)
            if (const auto code = add_side(statement_.from.left_tables); code != yvo_e_ok) return code;
        if (kind == join_type::right || kind == join_type::full)
            if (const auto code = add_side(statement_.from.right_tables); code != yvo_e_ok) return code;
        return yvo_e_ok;
    }

    yvo_error_t file(const native_function & function, std::uint64_t position)
    {
        const auto & column = function.column;
        if (column.qualifier.empty() && column.name == "*") {
            p_.errors.append_error("Unexpanded '*' function. Please report a bug.");
            return yvo_e_internal_local;
        }
        if (function.aggregation == aggregation_type::adjacent_count && p_.tables.size() > 1) {
            p_.errors.append_error("Unsupported adjacent_count aggregation across multiple tables.");
            return yvo_e_not_implemented;
        }
        if (!column.qualifier.empty()) {
            if (!asof_) {
                p_.errors.append_error("Cannot qualify column '{}' without ASOF JOIN.", column.name);
                return yvo_e_invalid_query;
            }
            const auto table = p_.tables.find(make_alias(column.qualifier));
            if (table == p_.tables.end()) {
                p_.errors.append_error("Could not find table '{}' (looking for qualified column '{}').",
                                       column.qualifier, column.name);
                return yvo_e_alias_not_found;
            }
            const auto & columns = table->second.table_columns.columns;
            const auto found = columns.find(column.name);
            if (found == columns.end()) {
                p_.errors.append_error("Could not find column '{}' in table '{}'.", column.name,
                                       column.qualifier);
                return yvo_e_column_not_found;
            }
            return enter(table->second, function, position, found->second);
        }
        bool taken = false;
        const std::string * first_table = nullptr;
        const kernel::column_info * first_column = nullptr;
        for (auto & [key, table] : p_.tables) {
            native_function qualified = function;
            qualified.column.qualifier = key.name;
            qualified.column.qualifier_id = key.id;
            const kernel::column_info * description = nullptr;
            if (column == reserved::identifier::timestamp)
                description = &timestamp_column;
            else if (column == reserved::identifier::rowid)
                description = &rowid_column;
            else if (const auto found = table.table_columns.columns.find(column.name);
                     found != table.table_columns.columns.end())
                description = &found->second;
            if (description == nullptr) continue;
            if (const auto code = enter(table, qualified, position, *description); code != yvo_e_ok)
                return code;
            if (first_column == nullptr) {
                first_table = &key.name;
                first_column = description;
            } else if (const auto code =
                           check_merged_kinds(function, *first_table, *first_column, key.name, *description);
                       code != yvo_e_ok) {
                return code;
            }
            taken = true;
        }
        if (taken) return yvo_e_ok;
        if (starts_with_dollar(column.name)) {
            p_.errors.append_error("Got unknown reserved column '{}'.", column.name);
            return yvo_e_reserved_alias;
        }
        p_.errors.append_error("Could not find column '{}'.", column.name);
        return yvo_e_column_not_found;
    }

    // The tables' results of an aggregation merge into one value, unless
    // GROUP BY $table or an ASOF JOIN keeps them apart: a column of two
    // types whose values cannot be one (texts of any kind can) has no
    // merged result but its count.
    yvo_error_t check_merged_kinds(const native_function & function, const std::string & first_table,
                                   const kernel::column_info & first, const std::string & table,
                                   const kernel::column_info & column)
    {
        if (asof_ || p_.group_by_table || function.aggregation == aggregation_type::none ||
            function.aggregation == aggregation_type::count || column_types_meet(first.type, column.type))
            return yvo_e_ok;
        p_.errors.append_error(
            "Column '{}' is {} in table '{}' and {} in table '{}', and {} merges the values of several "
            "tables "
            "into one. Aggregate a column of one type in every table (STRING, SYMBOL and BLOB meet by their "
            "texts), count it, or add $table to the GROUP BY to aggregate each table apart.",
            function.column.name, column_type_label(first.type), first_table, column_type_label(column.type),
            table, to_string(function));
        return yvo_e_incompatible_type;
    }

    yvo_error_t enter(table_info & table, const native_function & function, std::uint64_t position,
                      const kernel::column_info & description)
    {
        if (!column_type_accepts(description.type, function.aggregation)) {
            p_.errors.append_error("Unsupported aggregation: {}.", to_string(function));
            return yvo_e_incompatible_type;
        }
        table.native_functions.try_emplace(function, function_column{position, 0, description});
        return yvo_e_ok;
    }

    const ast::parsed_select & statement_;
    prerequest & p_;
    bool asof_;
    bool grouped_;
    bool any_aggregation_ = false;
    // The outermost window function being checked, printed; null outside one.
    const std::string * window_text_ = nullptr;
};

template <typename Found> bool search_aggregations(const expression & node, Found && found)
{
    if (found(node)) return true;
    bool any = false;
    for_each_operand(node,
                     [&](const expression & operand) { any = any || search_aggregations(operand, found); });
    return any;
}

} // namespace

bool has_unary_aggregations(const expression & node)
{
    return search_aggregations(node, [](const expression & e) {
        return std::visit(
            []<typename Node>(const Node &) {
                return holds_tag_v<Node, aggregation_op> || holds_tag_v<Node, agg_timestamp>;
            },
            e.base());
    });
}

yvo_error_t list_functions::execute() const
{
    return function_lister{statement_, prepared_}.run();
}

} // namespace yvo::query

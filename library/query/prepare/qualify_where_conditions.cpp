#include "query/prepare/qualify_where_conditions.hpp"

#include "errors/result_code.hpp"
#include "language/conditions/epoch_casts.hpp"
#include "language/grammar/quoted_time_hint.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "language/parse/time_arithmetic_refusal.hpp"
#include "query/prepare/check_restrict_to.hpp"
#include "query/prepare/qualify_condition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace yvo::query {

namespace {

// No type established yet.
constexpr std::uint8_t no_type = 0xFF;

std::string_view type_name(std::uint8_t type) noexcept
{
    switch (type) {
    case 0:
        return "double";
    case 1:
        return "blob";
    case 2:
        return "int64";
    case 3:
        return "timestamp";
    case 4:
        return "string";
    case 5:
        return "symbol";
    default:
        return "unknown";
    }
}

std::string_view cast_name(cast_type type) noexcept
{
    switch (type) {
    case cast_type::epoch_ns:
        return "EPOCH_NS";
    case cast_type::epoch_us:
        return "EPOCH_US";
    case cast_type::epoch_ms:
        return "EPOCH_MS";
    case cast_type::epoch_s:
        return "EPOCH_S";
    }
    return "unknown";
}

constexpr std::uint8_t code_of(kernel::column_type type) noexcept
{
    return static_cast<std::uint8_t>(type);
}

// The compatibility class of a column type; types of different classes
// cannot be compared.
int type_class(std::uint8_t type) noexcept
{
    switch (type) {
    case 0:
    case 2:
        return 1;
    case 3:
        return 2;
    case 1:
    case 4:
    case 5:
        return 3;
    default:
        return 0;
    }
}

template <typename Tag>
constexpr bool is_comparison_v =
    std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> || std::is_same_v<Tag, less> ||
    std::is_same_v<Tag, less_equal> || std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal> ||
    std::is_same_v<Tag, match> || std::is_same_v<Tag, no_match> || std::is_same_v<Tag, insensitive_match> ||
    std::is_same_v<Tag, no_insensitive_match> || std::is_same_v<Tag, in_>;
template <typename Tag>
constexpr bool is_arithmetic_v =
    std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus> || std::is_same_v<Tag, times> ||
    std::is_same_v<Tag, divide> || std::is_same_v<Tag, modulus> || std::is_same_v<Tag, bitwise_and>;

class where_verifier
{
  public:
    where_verifier(error_trace & trace, const table_map & tables, check_cross_comparison cross)
        : trace_{trace}, tables_{tables}, cross_{cross}
    {
    }

    yvo_error_t operator()(const conditional_expression & node)
    {
        return std::visit([&]<typename Node>(const Node & held) { return check(held); }, node.base());
    }

    // `quoted` tells a string literal from a string column: a quoted date
    // beside a time gets the line that says how a time is quoted.
    yvo_error_t check_compatible(std::uint8_t type, bool quoted = false)
    {
        if (type_ == no_type) {
            type_ = type;
            type_quoted_ = quoted;
            return yvo_e_ok;
        }
        if (type == no_type) return yvo_e_ok;
        if (type_class(type_) != 0 && type_class(type_) == type_class(type)) return yvo_e_ok;
        trace_.append_error("Cannot compare {} to {}.", type_name(type_), type_name(type));
        constexpr std::uint8_t time = code_of(kernel::column_type::timestamp);
        if ((type_ == time && quoted) || (type == time && type_quoted_))
            trace_.append_error(grammar::quoted_time_hint);
        return yvo_e_invalid_query;
    }

    // `symbol` is the operator's, or empty for one that takes time stamps:
    // a time moves by another's span from the epoch (+ and -), and no other
    // arithmetic has a time for its answer.
    yvo_error_t check_arithmetic(std::uint8_t type, std::string_view symbol = {})
    {
        if (type == code_of(kernel::column_type::timestamp) && !symbol.empty()) {
            trace_.append_error(time_arithmetic_refusal(symbol, type_name(type)));
            return yvo_e_invalid_query;
        }
        if (type == no_type || type == 0 || type == 2 || type == 3) return yvo_e_ok;
        trace_.append_error("Expected arithmetic type, got {}.", type_name(type));
        return yvo_e_invalid_query;
    }

    template <typename Tag> static constexpr std::string_view symbol_of() noexcept
    {
        if constexpr (std::is_same_v<Tag, times>) return "*";
        if constexpr (std::is_same_v<Tag, divide>) return "/";
        if constexpr (std::is_same_v<Tag, modulus>) return "%";
        if constexpr (std::is_same_v<Tag, bitwise_and>) return "&";
        if constexpr (std::is_same_v<Tag, negation>) return "the minus sign";
        return {};
    }

  private:
    yvo_error_t check(const null_value &) { return yvo_e_ok; }
    yvo_error_t check(const std::int64_t &) { return check_compatible(code_of(kernel::column_type::int64)); }
    yvo_error_t check(const double &) { return check_compatible(code_of(kernel::column_type::double_)); }
    yvo_error_t check(const bool &) { return check_compatible(code_of(kernel::column_type::int64)); }
    yvo_error_t check(const timespec &) { return check_compatible(code_of(kernel::column_type::timestamp)); }
    yvo_error_t check(const std::string &)
    {
        return check_compatible(code_of(kernel::column_type::string), true);
    }
    yvo_error_t check(const regex &) { return check_compatible(code_of(kernel::column_type::string)); }
    yvo_error_t check(const condition_set<std::int64_t> &)
    {
        return check_compatible(code_of(kernel::column_type::int64));
    }
    yvo_error_t check(const condition_set<double> &)
    {
        return check_compatible(code_of(kernel::column_type::double_));
    }
    yvo_error_t check(const condition_set<timespec> &)
    {
        return check_compatible(code_of(kernel::column_type::timestamp));
    }
    yvo_error_t check(const condition_set<std::string> &)
    {
        return check_compatible(code_of(kernel::column_type::string), true);
    }

    yvo_error_t check(const identifier & column)
    {
        const auto table = tables_.find(make_alias(column.qualifier));
        if (table == tables_.end()) {
            trace_.append_error("Cannot find table '{}'.", column.qualifier);
            return yvo_e_alias_not_found;
        }
        // The row time is no column of the table's, and every table has it.
        if (column.name == reserved::identifier::timestamp.name)
            return check_compatible(code_of(kernel::column_type::timestamp));
        // Nor is its name, a text each of its rows holds.
        if (column.name == reserved::identifier::table.name)
            return check_compatible(code_of(kernel::column_type::string));
        const auto & columns = table->second.table_columns.columns;
        const auto found = columns.find(column.name);
        if (found == columns.end()) {
            trace_.append_error("Cannot find column '{}' in table '{}'.", column.name, table->first.name);
            return yvo_e_column_not_found;
        }
        return check_compatible(code_of(found->second.type));
    }

    yvo_error_t check(const find_request & request)
    {
        if (type_ <= 5) return yvo_e_ok;
        trace_.append_error("Cannot compare {} to {}.", type_name(no_type), to_string(request));
        return yvo_e_invalid_query;
    }

    template <typename Tag> yvo_error_t check(const condition_binary<Tag> & held)
    {
        const auto & operation = held.get();
        if constexpr (std::is_same_v<Tag, and_> || std::is_same_v<Tag, or_>) {
            type_ = no_type;
            if (const auto code = (*this)(operation.lhs)) return code;
            type_ = no_type;
            return (*this)(operation.rhs);
        } else if constexpr (is_arithmetic_v<Tag>) {
            if (const auto code = (*this)(operation.lhs)) return code;
            if (const auto code = check_arithmetic(type_, symbol_of<Tag>())) return code;
            if (const auto code = (*this)(operation.rhs)) return code;
            return check_arithmetic(type_, symbol_of<Tag>());
        } else {
            if constexpr (is_comparison_v<Tag>)
                if (cross_ == check_cross_comparison::on)
                    if (const auto tables = other_tables(operation.lhs, operation.rhs)) {
                        trace_.append_error(
                            "Cannot compare '{}' with '{}': they read columns of different tables ('{}' and "
                            "'{}'), and a row holds the columns of its own table only. Compare columns of "
                            "one table, or join the tables with ASOF JOIN and compare in the WHERE after it.",
                            operation.lhs.print(), operation.rhs.print(), tables->first, tables->second);
                        return yvo_e_not_implemented;
                    }
            if (const auto code = (*this)(operation.lhs)) return code;
            return (*this)(operation.rhs);
        }
    }

    // A cast gives an int64 whatever stands beside it: its operand is a time
    // of its own.
    yvo_error_t check(const condition_unary<cast> & held)
    {
        const auto & operation = held.get();
        const std::uint8_t outer = std::exchange(type_, no_type);
        const bool outer_quoted = type_quoted_;
        if (const auto code = (*this)(operation.operand)) return code;
        if (type_ != no_type && type_ != code_of(kernel::column_type::timestamp)) {
            trace_.append_error("Cannot apply cast {} to {}.", cast_name(operation.op.type),
                                type_name(type_));
            return yvo_e_incompatible_type;
        }
        type_ = outer;
        type_quoted_ = outer_quoted;
        return check_compatible(code_of(kernel::column_type::int64));
    }

    template <typename Tag> yvo_error_t check(const condition_unary<Tag> & held)
    {
        const auto & operation = held.get();
        if constexpr (std::is_same_v<Tag, not_>) type_ = no_type;
        if (const auto code = (*this)(operation.operand)) return code;
        if constexpr (std::is_same_v<Tag, negation>) {
            return check_arithmetic(type_, symbol_of<Tag>());
        } else if constexpr (std::is_same_v<Tag, at_time_zone>) {
            if (type_ != no_type && type_ != code_of(kernel::column_type::timestamp)) {
                trace_.append_error("Cannot apply AT TIME ZONE to {}.", type_name(type_));
                return yvo_e_incompatible_type;
            }
        }
        return yvo_e_ok;
    }

    // Every table the right side reads must be one the left side reads: else
    // a table of the left side and the first of the right side's others.
    static std::optional<std::pair<std::string, std::string>>
    other_tables(const conditional_expression & left, const conditional_expression & right)
    {
        std::set<std::string> left_tables;
        for (const auto & column : list_dependencies(left))
            left_tables.insert(column.qualifier);
        const auto right_columns = list_dependencies(right);
        if (left_tables.empty() || right_columns.empty()) return std::nullopt;
        for (const auto & column : right_columns)
            if (!left_tables.contains(column.qualifier))
                return std::pair{*left_tables.begin(), std::string{column.qualifier}};
        return std::nullopt;
    }

    error_trace & trace_;
    const table_map & tables_;
    check_cross_comparison cross_;
    std::uint8_t type_ = no_type;
    // The established type came from a string literal.
    bool type_quoted_ = false;
};

const conditional_expression * first_aggregation(const conditional_expression & node)
{
    if (get_unary<aggregation_op>(node) != nullptr) return &node;
    const conditional_expression * found = nullptr;
    for_each_operand(node, [&](const conditional_expression & operand) {
        if (found == nullptr) found = first_aggregation(operand);
    });
    return found;
}

void bind_columns(conditional_expression & node, const table_map & tables, std::set<std::string> & unbound)
{
    if (auto * column = std::get_if<identifier>(&node.base())) {
        if (!column->qualifier.empty()) {
            for (const auto & [key, table] : tables)
                if (table.alias.name == column->qualifier) {
                    column->qualifier = key.name;
                    column->qualifier_id = key.id;
                    break;
                }
            return;
        }
        const yvo::alias<> * owner = nullptr;
        bool shared = false;
        for (const auto & [key, table] : tables) {
            if (!table.table_columns.columns.contains(column->name)) continue;
            if (owner != nullptr) {
                shared = true;
                break;
            }
            owner = &key;
        }
        if (owner != nullptr && !shared) {
            column->qualifier = owner->name;
            column->qualifier_id = owner->id;
            return;
        }
        unbound.insert(column->name);
        return;
    }
    for_each_operand(node, [&](conditional_expression & operand) { bind_columns(operand, tables, unbound); });
}

bool is_bare_timestamp(const conditional_expression & node) noexcept
{
    const auto * column = std::get_if<identifier>(&node.base());
    return column != nullptr && column->qualifier.empty() &&
           column->name == reserved::identifier::timestamp.name;
}

bool is_quoted_text(const conditional_expression & node) noexcept
{
    return std::holds_alternative<std::string>(node.base()) ||
           std::holds_alternative<condition_set<std::string>>(node.base());
}

// Whether some comparison sets the row time against a string literal: the
// ranges consume $timestamp compared with a time, so the one with a quoted
// date stays behind and is reported as an unknown column.
bool compares_row_time_with_text(const conditional_expression & node)
{
    const bool here = std::visit(
        []<typename Node>(const Node & held) {
            if constexpr (requires { held.get().lhs; }) {
                using tag = std::remove_cvref_t<decltype(held.get().op)>;
                if constexpr (is_comparison_v<tag>) {
                    const auto & operation = held.get();
                    return (is_bare_timestamp(operation.lhs) && is_quoted_text(operation.rhs)) ||
                           (is_quoted_text(operation.lhs) && is_bare_timestamp(operation.rhs));
                }
            }
            return false;
        },
        node.base());
    if (here) return true;
    bool below = false;
    for_each_operand(node, [&](const conditional_expression & operand) {
        if (!below) below = compares_row_time_with_text(operand);
    });
    return below;
}

void collect_names(const conditional_expression & node, std::set<std::string> & names)
{
    if (const auto * column = std::get_if<identifier>(&node.base())) {
        names.insert(column->name);
        return;
    }
    for_each_operand(node, [&](const conditional_expression & operand) { collect_names(operand, names); });
}

} // namespace

yvo_error_t verify_where(error_trace & trace, const table_map & tables,
                         const conditional_expression & condition, check_cross_comparison cross)
{
    return where_verifier{trace, tables, cross}(condition);
}

namespace {

// The condition's columns given their tables, on a copy rebuilt node by
// node (the prerequest's condition shares none of the nodes rewritten), and
// the bare names no single table holds.
struct bound_condition
{
    conditional_expression condition;
    std::set<std::string> unbound;
};

bound_condition bind_to_tables(const prerequest & prepared, const conditional_expression & condition)
{
    bound_condition bound{clone(condition), {}};
    bind_columns(bound.condition, prepared.tables, bound.unbound);
    // The cross-table test reads the columns each node depends on.
    update_dependencies(bound.condition);
    return bound;
}

// Calls `check(part)` with each table's part of the bound condition, then
// reports the unbound names that no part holds: a name no table has.
template <typename Check>
yvo_error_t check_parts_and_names(error_trace & trace, std::string_view clause, const prerequest & prepared,
                                  const bound_condition & bound, Check && check)
{
    std::set<std::string> known;
    for (const auto & [key, table] : prepared.tables) {
        const auto part = qualify_condition_for_table(key, table.table_columns, bound.condition);
        if (!part) continue;
        collect_names(*part, known);
        const yvo_error_t code = check(*part);
        if (client::is_failure(code)) return code;
    }

    std::vector<std::string> unknown;
    for (const auto & name : bound.unbound)
        if (!known.contains(name)) unknown.push_back(name);
    if (unknown.empty()) return yvo_e_ok;
    if (unknown.size() == 1)
        trace.append_error("Got unknown column '{}' in the {} clause.", unknown.front(), clause);
    else
        trace.append_error("Got unknown columns '{}' in the {} clause.", fmt::join(unknown, ", "), clause);
    if (std::ranges::find(unknown, reserved::identifier::timestamp.name) != unknown.end() &&
        compares_row_time_with_text(bound.condition))
        trace.append_error(grammar::quoted_time_hint);
    return yvo_e_column_not_found;
}

} // namespace

yvo_error_t process_where(error_trace & trace, std::string_view clause, const prerequest & prepared,
                          conditional_expression condition, check_cross_comparison cross)
{
    if (const auto * aggregation = first_aggregation(condition)) {
        trace.append_error("Got forbidden function '{}' in the {} clause.", aggregation->print(), clause);
        return yvo_e_invalid_query;
    }
    return check_parts_and_names(trace, clause, prepared, bind_to_tables(prepared, condition),
                                 [&](const conditional_expression & part) {
                                     return verify_where(trace, prepared.tables, part, cross);
                                 });
}

yvo_error_t lower_clause_epoch_casts(error_trace & trace, std::string_view clause,
                                     conditional_expression & condition)
{
    auto lowered = lower_epoch_casts(condition);
    if (!lowered.kept.empty()) {
        trace.append_error(
            "Got unsupported operation '{}' in the {} clause: a cast to a count since the epoch "
            "stands there only compared with an integer, as in cast($timestamp AS epoch_s) >= "
            "1704067200.",
            lowered.kept, clause);
        return yvo_e_not_implemented;
    }
    condition = std::move(lowered.condition);
    return yvo_e_ok;
}

yvo_error_t qualify_where_conditions::execute() const
{
    auto & p = prepared_;
    // The nodes compare times, not the counts casts make of them: a cast
    // compared with an integer becomes the comparison of its time.
    if (p.prewhere_evaluation == evaluation_type::evaluate) {
        yvo_error_t code = process_where(p.errors, "PREWHERE", p, p.prewhere, check_cross_comparison::on);
        if (client::is_failure(code)) return code;
        code = lower_clause_epoch_casts(p.errors, "PREWHERE", p.prewhere);
        if (client::is_failure(code)) return code;
        update_dependencies(p.prewhere);
    }
    if (p.where_evaluation == evaluation_type::evaluate) {
        yvo_error_t code = process_where(p.errors, "WHERE", p, p.where, check_cross_comparison::on);
        if (client::is_failure(code)) return code;
        code = lower_clause_epoch_casts(p.errors, "WHERE", p.where);
        if (client::is_failure(code)) return code;
        update_dependencies(p.where);
    }
    if (p.post_join_evaluation == evaluation_type::evaluate) {
        yvo_error_t code =
            process_where(p.errors, "WHERE", p, p.post_join_where, check_cross_comparison::off);
        if (client::is_failure(code)) return code;
        code = lower_clause_epoch_casts(p.errors, "WHERE", p.post_join_where);
        if (client::is_failure(code)) return code;
        p.qualified_post_join_where = qualify_condition(p.tables, p.post_join_where);
        update_dependencies(p.qualified_post_join_where);
    }
    if (p.restrict_to.restriction == kernel::restriction_type::none) return yvo_e_ok;
    return check_restrict_to(p);
}

} // namespace yvo::query

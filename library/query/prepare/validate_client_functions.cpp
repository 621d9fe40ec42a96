#include "query/prepare/validate_client_functions.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/column_types.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::query {

namespace {

using category = expression_column_category;
using classified = std::pair<yvo_error_t, category>;

template <typename Node, typename Tag> constexpr bool is_unary_v = std::is_same_v<Node, unary_node<Tag>>;
template <typename Node, typename Tag> constexpr bool is_binary_v = std::is_same_v<Node, binary_node<Tag>>;

// The one-operand operators that refuse `$table`, and the names their
// refusal gives.
std::string_view operator_name(const cast &) noexcept
{
    return "cast";
}
std::string_view operator_name(const ip &) noexcept
{
    return "ip";
}
std::string_view operator_name(const agg_timestamp &) noexcept
{
    return ".$timestamp";
}
std::string_view operator_name(const transformation_op & op) noexcept
{
    return transformation_name(op.type);
}
std::string_view operator_name(const negation &) noexcept
{
    return "-";
}
std::string_view operator_name(const exponential &) noexcept
{
    return "exp";
}
std::string_view operator_name(const logn &) noexcept
{
    return "ln";
}
std::string_view operator_name(const rounding & op) noexcept
{
    switch (op.type) {
    case rounding_type::lower:
        return "floor";
    case rounding_type::upper:
        return "ceil";
    default:
        return "round";
    }
}
std::string_view operator_name(const at_time_zone &) noexcept
{
    return "AT TIME ZONE";
}
std::string_view operator_name(const has_value & op) noexcept
{
    return op.negated ? "has_no_value" : "has_value";
}
std::string_view operator_name(const quantile &) noexcept
{
    return "quantile";
}

template <typename Tag>
constexpr bool refuses_table_v =
    std::is_same_v<Tag, cast> || std::is_same_v<Tag, ip> || std::is_same_v<Tag, agg_timestamp> ||
    std::is_same_v<Tag, transformation_op> || std::is_same_v<Tag, negation> ||
    std::is_same_v<Tag, exponential> || std::is_same_v<Tag, logn> || std::is_same_v<Tag, rounding> ||
    std::is_same_v<Tag, at_time_zone> || std::is_same_v<Tag, has_value> || std::is_same_v<Tag, quantile>;

template <typename Node> struct tag_of
{
    using type = void;
};
template <typename Tag> struct tag_of<unary_node<Tag>>
{
    using type = Tag;
};
template <typename Tag> struct tag_of<binary_node<Tag>>
{
    using type = Tag;
};

// The first severe code of two, else the second.
yvo_error_t first_severe(yvo_error_t first, yvo_error_t second) noexcept
{
    return first != yvo_e_ok && client::is_failure(first) ? first : second;
}

std::string output_name(const client_function & item)
{
    return item.alias.empty() ? item.text : item.alias;
}

class client_function_classifier
{
  public:
    explicit client_function_classifier(prerequest & prepared)
        : p_{prepared}, has_general_table_{std::ranges::any_of(prepared.tables, [](const auto & entry) {
              return is_general_table(entry.second);
          })}
    {
    }

    classified classify(const expression & node)
    {
        return std::visit(
            [&]<typename Node>(const Node & held) -> classified {
                using tag = typename tag_of<Node>::type;
                if constexpr (std::is_same_v<Node, identifier>) {
                    return classify_column(held);
                } else if constexpr (std::is_same_v<Node, variant::recursive_wrapper<sub_select>>) {
                    return {yvo_e_ok, category::sub_select};
                } else if constexpr (is_unary_v<Node, lookup>) {
                    return classify_lookup(held.get());
                } else if constexpr (is_unary_v<Node, aggregation_op>) {
                    return classify_aggregation(held.get());
                } else if constexpr (is_unary_v<Node, window_op>) {
                    return classify_window(held.get().op.over);
                } else if constexpr (is_binary_v<Node, lead_op> || is_binary_v<Node, lag_op>) {
                    // LEAD and LAG partition their rows as every window
                    // function does: a partition column the rows do not carry
                    // would be passed over, and the partitions run together.
                    const classified partitions = classify_window(held.get().op.over);
                    if (partitions.first != yvo_e_ok) return partitions;
                    return classify_pair(held.get().lhs, held.get().rhs);
                } else if constexpr (refuses_table_v<tag>) {
                    const classified operand = classify(held.get().operand);
                    if (operand.second != category::table) return operand;
                    return refuse(operator_name(held.get().op), reserved::identifier::table,
                                  yvo_e_invalid_query, category::table);
                } else if constexpr (is_binary_v<Node, correlation> || is_binary_v<Node, covariance>) {
                    if (has_general_table_) return refuse_on_general_table(held.get());
                    return classify_correlation(held.get());
                } else if constexpr (is_binary_v<Node, slope> || is_binary_v<Node, time_weighted_avg>) {
                    if (has_general_table_) return refuse_on_general_table(held.get());
                    return classify_pair(held.get().lhs, held.get().rhs);
                } else if constexpr (detail::operation_arity<Node>::value == 2) {
                    return classify_pair(held.get().lhs, held.get().rhs);
                } else if constexpr (detail::operation_arity<Node>::value == 3) {
                    return classify_conditional(held.get());
                } else {
                    return {yvo_e_ok, category::constant};
                }
            },
            node.base());
    }

  private:
    classified refuse(std::string_view function, const identifier & special, yvo_error_t code, category kind)
    {
        p_.errors.append_error("Cannot apply '{}' on special column '{}'.", function, special.str());
        return {code, kind};
    }

    static const identifier & special_of(category kind) noexcept
    {
        return kind == category::timestamp ? reserved::identifier::timestamp : reserved::identifier::table;
    }

    classified classify_column(const identifier & column)
    {
        for (const auto & [special, kind] :
             {std::pair{&reserved::identifier::table, category::table},
              std::pair{&reserved::identifier::timestamp, category::timestamp}}) {
            if (column.name != special->name || column.json_path != special->json_path) continue;
            if (column.qualifier.empty()) return {yvo_e_ok, kind};
            p_.errors.append_error("Special column '{}' cannot be qualified.", special->str());
            return {yvo_e_invalid_query, kind};
        }
        return {yvo_e_ok, category::column};
    }

    classified classify_lookup(const unary_operation<expression, lookup> & node)
    {
        if (node.op.type == kernel::column_type::symbol) {
            p_.errors.append_error("Invalid lookup type: {}", column_type_label(node.op.type));
            return {yvo_e_invalid_argument, category::none};
        }
        const classified operand = classify(node.operand);
        if (operand.second == category::timestamp)
            return refuse("lookup", reserved::identifier::timestamp, yvo_e_not_implemented,
                          category::timestamp);
        return operand;
    }

    classified classify_aggregation(const unary_operation<expression, aggregation_op> & node)
    {
        if (inside_aggregation_) {
            p_.errors.append_error("Invalid nested aggregation: {}", node.op.print(node.operand.print()));
            return {yvo_e_invalid_query, category::none};
        }
        inside_aggregation_ = true;
        const auto [code, kind] = classify(node.operand);
        inside_aggregation_ = false;
        const aggregation_type type = node.op.type;
        if (kind == category::timestamp) {
            if (type == aggregation_type::first || type == aggregation_type::last ||
                type == aggregation_type::count) {
                if (!has_general_table_) return {code, kind};
                // A table without timestamps has no such column to pick from.
                p_.errors.append_error("Could not find column '$timestamp'.");
                return {yvo_e_column_not_found, kind};
            }
            const classified refused = refuse(printed_aggregation_name(type), reserved::identifier::timestamp,
                                              yvo_e_invalid_query, kind);
            // The rows' times are ordered: the earliest and the latest are
            // the first and the last row's.
            if (type == aggregation_type::min || type == aggregation_type::max)
                p_.errors.append_error("The earliest and the latest time of the rows are first({0}) and "
                                       "last({0}): write {1}({0}) instead of {2}({0}).",
                                       node.operand.print(), type == aggregation_type::min ? "first" : "last",
                                       printed_aggregation_name(type));
            return refused;
        }
        if (kind == category::table)
            return refuse(printed_aggregation_name(type), reserved::identifier::table, yvo_e_invalid_query,
                          kind);
        // A literal's kind is known now: an aggregation its column type would
        // refuse is refused here, as for a column, not by the nodes or the
        // client's folds once rows have been read.
        if (const auto literal = literal_column_type(node.operand);
            literal && !column_type_accepts(*literal, type)) {
            p_.errors.append_error("Unsupported aggregation: {}.", node.op.print(node.operand.print()));
            return {yvo_e_incompatible_type, kind};
        }
        return {code, kind};
    }

    // The column type of a literal value; nothing for NULL and for anything
    // else.
    static std::optional<kernel::column_type> literal_column_type(const expression & node)
    {
        return std::visit(
            []<typename Node>(const Node &) -> std::optional<kernel::column_type> {
                if constexpr (std::is_same_v<Node, std::int64_t>)
                    return kernel::column_type::int64;
                else if constexpr (std::is_same_v<Node, double>)
                    return kernel::column_type::double_;
                else if constexpr (std::is_same_v<Node, timespec>)
                    return kernel::column_type::timestamp;
                else if constexpr (std::is_same_v<Node, std::string>)
                    return kernel::column_type::string;
                else
                    return std::nullopt;
            },
            node.base());
    }

    // The operand is not classified: only the partition columns are checked,
    // each against the select list's output names and bare columns.
    classified classify_window(const over_clause & over)
    {
        if (const std::string * missing = partition_column_not_selected(over, p_.client_functions)) {
            p_.errors.append_error("PARTITION BY column '{}' is not present in SELECT clause.", *missing);
            return {yvo_e_invalid_query, category::column};
        }
        return {yvo_e_ok, category::column};
    }

    classified classify_pair(const expression & left, const expression & right)
    {
        const auto [c1, k1] = classify(left);
        const auto [c2, k2] = classify(right);
        const yvo_error_t code = first_severe(c1, c2);
        if (k1 == k2) return {code, k1};
        if (p_.tables.size() != 1 && !p_.group_by_table &&
            ((k1 == category::table && has_aggregation(right)) ||
             (k2 == category::table && has_aggregation(left)))) {
            // Over several tables one aggregated row mixes the tables: which
            // name would it show?
            p_.errors.append_error(
                "Cannot combine aggregation with $table special column without GROUP BY $table");
            return {yvo_e_invalid_query, k1};
        }
        return {code, fold_expression_column_category(k1, k2)};
    }

    template <typename Tag> static std::string_view two_column_name(const Tag &) noexcept
    {
        if constexpr (std::is_same_v<Tag, correlation>)
            return "correlation";
        else if constexpr (std::is_same_v<Tag, covariance>)
            return "covariance";
        else
            return "slope";
    }

    template <typename Tag> classified refuse_on_general_table(const binary_operation<expression, Tag> & node)
    {
        std::string text;
        if constexpr (std::is_same_v<Tag, time_weighted_avg>)
            text = node.op.print(node.lhs.print(), node.rhs.print());
        else
            text = fmt::format("{0}({1},{2})", two_column_name(node.op), node.lhs.print(), node.rhs.print());
        p_.errors.append_error("'{}' uses $timestamp and is not supported on general tables.", text);
        return {yvo_e_not_implemented, category::column};
    }

    template <typename Tag> classified classify_correlation(const binary_operation<expression, Tag> & node)
    {
        const auto [c1, k1] = classify(node.lhs);
        if (k1 < category::constant)
            return refuse(two_column_name(node.op), special_of(k1), yvo_e_invalid_query, k1);
        const auto [c2, k2] = classify(node.rhs);
        if (k2 < category::constant)
            return refuse(two_column_name(node.op), special_of(k2), yvo_e_invalid_query, k2);
        return {first_severe(c1, c2), fold_expression_column_category(k1, k2)};
    }

    classified classify_conditional(const ternary_operation<expression, conditional> & node)
    {
        const auto [c0, k0] = classify(node.first);
        const auto [c1, k1] = classify(node.second);
        const auto [c2, k2] = classify(node.third);
        const yvo_error_t code = first_severe(c0, first_severe(c1, c2));
        if (k1 == k2) return {code, k1};
        return {code, fold_expression_column_category(k0, fold_expression_column_category(k1, k2))};
    }

    prerequest & p_;
    bool has_general_table_;
    bool inside_aggregation_ = false;
};

} // namespace

const std::string * partition_column_not_selected(const over_clause & over,
                                                  const std::list<client_function> & select_list)
{
    for (const std::string & partition : over.partition.columns) {
        const bool present = std::ranges::any_of(select_list, [&](const client_function & item) {
            if (output_name(item) == partition) return true;
            native_function function;
            return get_native_function(item.expression, function) &&
                   function.aggregation == aggregation_type::none && function.column.name == partition;
        });
        if (!present) return &partition;
    }
    return nullptr;
}

bool has_aggregation(const expression & node)
{
    if (get_unary<aggregation_op>(node) != nullptr) return true;
    bool found = false;
    for_each_operand(node, [&](const expression & operand) { found = found || has_aggregation(operand); });
    return found;
}

yvo_error_t validate_client_functions::execute() const
{
    client_function_classifier classifier{prepared_};
    bool any_sub_select = false;
    bool any_row_source = false;
    for (const client_function & item : prepared_.client_functions) {
        const auto [code, kind] = classifier.classify(item.expression);
        if (code != yvo_e_ok && client::is_failure(code)) return code;
        any_sub_select = any_sub_select || kind == category::sub_select;
        any_row_source = any_row_source || (kind != category::sub_select && kind != category::constant);
    }
    // A sub-select gives its value to each row of the enclosing statement;
    // with nothing else selected the statement reads no row to give it to,
    // and would answer nothing at all.
    if (any_sub_select && !any_row_source) {
        prepared_.errors.append_error("Cannot select only subqueries.");
        return yvo_e_invalid_query;
    }
    return yvo_e_ok;
}

} // namespace yvo::query

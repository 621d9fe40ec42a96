#include "query/prepare/validate_update.hpp"

#include "query/prepare/update_value_kind.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

template <typename Node> struct update_node_tag
{
    using type = void;
};
template <typename Tag> struct update_node_tag<condition_unary<Tag>>
{
    using type = Tag;
};
template <typename Tag> struct update_node_tag<condition_binary<Tag>>
{
    using type = Tag;
};

// The first alternative of the operations (a literal, a column or a set
// comes before).
constexpr std::size_t first_update_operation = 13;
static_assert(std::is_same_v<std::variant_alternative_t<first_update_operation, conditional_variant>,
                             condition_binary<and_>>);

template <typename Tag, typename... Tags>
constexpr bool update_tag_is_one_of = (std::is_same_v<Tag, Tags> || ...);

// The check of one assigned value against the table that receives it.
class update_verifier
{
  public:
    update_verifier(error_trace & trace, const ast::table_info & columns, const std::string & target_table,
                    const identifier & target)
        : trace_{trace}, columns_{columns}, target_table_{target_table}, target_{target}
    {
    }

    yvo_error_t operator()(const conditional_expression & value) const
    {
        return std::visit([&]<typename Node>(const Node & node) { return check(value, node); }, value.base());
    }

  private:
    template <typename Node> yvo_error_t check(const conditional_expression & whole, const Node & node) const
    {
        using tag = typename update_node_tag<Node>::type;
        if constexpr (std::is_same_v<Node, identifier>) {
            return check_column(node);
        } else if constexpr (std::is_void_v<tag>) {
            // Literals, patterns, FIND requests and literal sets.
            return yvo_e_ok;
        } else if constexpr (update_tag_is_one_of<tag, plus, minus, times, divide, modulus, bitwise_and,
                                                  concat>) {
            const yvo_error_t left = (*this)(node.get().lhs);
            return left != yvo_e_ok ? left : (*this)(node.get().rhs);
        } else if constexpr (std::is_same_v<tag, negation>) {
            return (*this)(node.get().operand);
        } else if constexpr (update_tag_is_one_of<tag, not_, is_null, cast, at_time_zone>) {
            trace_.append_error("Got unsupported operation '{}' for column {}.", whole.print(), target_.name);
            return yvo_e_invalid_query;
        } else if constexpr (update_tag_is_one_of<tag, aggregation_op, agg_timestamp>) {
            trace_.append_error("Got unsupported function '{}' for column {}.", whole.print(), target_.name);
            return yvo_e_invalid_query;
        } else {
            // Comparisons, AND, OR, matches and IN.
            trace_.append_error("Got unsupported operation '{}'.", whole.print());
            return yvo_e_invalid_query;
        }
    }

    yvo_error_t check_column(const identifier & column) const
    {
        if (!column.name.empty() && column.name.front() == '$') {
            trace_.append_error("Got unsupported reserved identifier '{}' for column {}.", column.str(),
                                target_.name);
            return yvo_e_invalid_query;
        }
        if (!column.qualifier.empty() && column.qualifier != target_.qualifier) {
            trace_.append_error("Got invalid identifier '{}' for column {}.", column.str(), target_.name);
            return yvo_e_invalid_query;
        }
        if (columns_.columns.contains(column.name)) return yvo_e_ok;
        trace_.append_error("Cannot find column '{}' in table '{}'.", column.name, target_table_);
        return yvo_e_column_not_found;
    }

    error_trace & trace_;
    const ast::table_info & columns_;
    const std::string & target_table_;
    const identifier & target_;
};

// A computed value is refused, as a literal of another kind is, when its
// kind is not the column's: a node would store NULL in every row.
yvo_error_t check_update_value_kind(error_trace & trace, const identifier & column,
                                    const conditional_expression & value, const table_info & table)
{
    // Literals and bare columns keep the executor's own checks.
    if (value.index() < first_update_operation) return yvo_e_ok;
    const auto & target = table.table_columns.columns.at(column.name);
    const auto derived = derive_update_value_kind(value, table.table_columns);
    if (update_column_takes(target.type, derived.kind)) {
        if (target.type != kernel::column_type::symbol) return yvo_e_ok;
        // A node keeps a symbol's code, not its text, and makes no symbol of
        // its own: a text it computed would have no code to store.
        trace.append_error(
            "Column '{}' of type SYMBOL takes a text written out, not one UPDATE computes, as {}: "
            "a node stores a symbol's code and cannot make a new symbol. Write the text itself, "
            "as SET {} = 'text', or keep computed texts in a STRING column.",
            column.str(), value.print(), column.name);
        trace.append_error("Could not update table '{}'.", table.alias.name);
        return yvo_e_invalid_query;
    }
    const auto words = words_of_update_column(target.type);
    if (!words) return yvo_e_ok;
    trace.append_error("Column '{}' of type {} can only accept {}.", column.str(), words->type, words->takes);
    if (derived.kind == update_value_kind::no_value)
        trace.append_error("The value {} gives no value: {}.", value.print(), derived.reason);
    else
        trace.append_error("The value {} gives {}.", value.print(), update_value_kind_words(derived.kind));
    trace.append_error("Could not update table '{}'.", table.alias.name);
    return yvo_e_invalid_query;
}

} // namespace

yvo_error_t validate_update::execute() const
{
    error_trace & trace = prepared_.errors;
    for (const auto & [column, value] : statement_.assignments) {
        if (!column.name.empty() && column.name.front() == '$') {
            trace.append_error("Invalid use of qualified column '{}'.", column.name);
            return yvo_e_invalid_query;
        }
        if (!column.qualifier.empty()) {
            const auto table = std::ranges::find_if(prepared_.tables, [&](const auto & entry) {
                return entry.second.alias.name == column.qualifier;
            });
            if (table == prepared_.tables.end()) {
                trace.append_error("Could not find table '{}' (looking for qualified column '{}').",
                                   column.qualifier, column.name);
                return yvo_e_alias_not_found;
            }
            const table_info & info = table->second;
            if (!info.table_columns.columns.contains(column.name)) {
                trace.append_error("Could not find column '{}' in table '{}'.", column.name, info.alias.name);
                return yvo_e_column_not_found;
            }
            yvo_error_t code = update_verifier{trace, info.table_columns, info.alias.name, column}(value);
            if (code == yvo_e_ok) code = check_update_value_kind(trace, column, value, info);
            if (code != yvo_e_ok) return code;
            continue;
        }
        const kernel::column_info * first = nullptr;
        for (const auto & [key, info] : prepared_.tables) {
            const auto found = info.table_columns.columns.find(column.name);
            if (found == info.table_columns.columns.end()) continue;
            if (first == nullptr) {
                first = &found->second;
            } else if (found->second.type != first->type) {
                trace.append_error("Incompatible type for column '{}'.", column.name);
                return yvo_e_incompatible_type;
            }
            const identifier target{info.alias.name, column.name};
            yvo_error_t code = update_verifier{trace, info.table_columns, info.alias.name, target}(value);
            if (code == yvo_e_ok) code = check_update_value_kind(trace, column, value, info);
            if (code != yvo_e_ok) return code;
        }
        if (first == nullptr) {
            trace.append_error("Could not find column '{}'.", column.name);
            return yvo_e_column_not_found;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query

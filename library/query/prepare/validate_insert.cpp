#include "query/prepare/validate_insert.hpp"

#include "errors/result_code.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

template <typename T> struct condition_node_kind
{
    static constexpr int arity = 0;
};
template <typename Tag> struct condition_node_kind<condition_unary<Tag>>
{
    static constexpr int arity = 1;
    using tag = Tag;
};
template <typename Tag> struct condition_node_kind<condition_binary<Tag>>
{
    static constexpr int arity = 2;
};

// The first value node the client cannot compute alone, left to right.
yvo_error_t verify_value(const conditional_expression & value, const std::string & column,
                         error_trace & trace)
{
    return std::visit(
        [&](const auto & node) -> yvo_error_t {
            using node_type = std::remove_cvref_t<decltype(node)>;
            using kind = condition_node_kind<node_type>;
            if constexpr (std::is_same_v<node_type, identifier>) {
                trace.append_error("Got unsupported identifier '{}' for column {}.", node.str(), column);
                return yvo_e_invalid_query;
            } else if constexpr (kind::arity == 1) {
                const auto & operation = node.get();
                if constexpr (std::is_same_v<typename kind::tag, aggregation_op> ||
                              std::is_same_v<typename kind::tag, agg_timestamp>) {
                    trace.append_error("Got unsupported function '{}' for column {}.",
                                       operation.op.print(operation.operand.print()), column);
                    return yvo_e_invalid_query;
                } else {
                    return verify_value(operation.operand, column, trace);
                }
            } else if constexpr (kind::arity == 2) {
                const auto & operation = node.get();
                const yvo_error_t left = verify_value(operation.lhs, column, trace);
                if (client::is_failure(left)) return left;
                return verify_value(operation.rhs, column, trace);
            } else {
                return yvo_e_ok;
            }
        },
        value.base());
}

} // namespace

yvo_error_t validate_insert::execute() const
{
    if (statement.rows.empty()) return yvo_e_ok;
    if (prepared.tables.find(yvo::alias<>{{}, statement.table_name}) == prepared.tables.end()) {
        prepared.errors.append_error("Could not find table '{}'.", statement.table_name);
        return yvo_e_alias_not_found;
    }
    for (const ast::value_row & row : statement.rows) {
        for (std::size_t i = 0; i < row.size() && i < statement.columns.size(); ++i) {
            const yvo_error_t code = verify_value(row[i], statement.columns[i], prepared.errors);
            if (code != yvo_e_ok) return code;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query

#include "query/prepare/expression_column_category.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query {

expression_column_category column_category(const expression & node)
{
    using category = expression_column_category;
    return std::visit(
        [&]<typename Node>(const Node & held) -> category {
            constexpr int arity = detail::operation_arity<Node>::value;
            if constexpr (std::is_same_v<Node, identifier>) {
                if (held == reserved::identifier::timestamp) return category::timestamp;
                if (held == reserved::identifier::table) return category::table;
                if (held == reserved::identifier::api_version || held == reserved::identifier::server_version)
                    return category::constant;
                return category::column;
            } else if constexpr (std::is_same_v<Node, variant::recursive_wrapper<sub_select>>) {
                return category::sub_select;
            } else if constexpr (arity == 1) {
                return column_category(held.get().operand);
            } else if constexpr (arity == 2) {
                return fold_expression_column_category(column_category(held.get().lhs),
                                                       column_category(held.get().rhs));
            } else if constexpr (arity == 3) {
                return fold_expression_column_category(
                    column_category(held.get().first),
                    fold_expression_column_category(column_category(held.get().second),
                                                    column_category(held.get().third)));
            } else {
                return category::constant;
            }
        },
        node.base());
}

} // namespace yvo::query

#include "query/prepare/validate_create_aggregated_table.hpp"

#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/expression_column_category.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::query {

namespace {

using category = expression_column_category;
using classified = std::pair<yvo_error_t, category>;

bool names_special_column(const identifier & column, const identifier & special) noexcept
{
    return column.name == special.name && column.json_path == special.json_path;
}

template <typename Node> struct aggregated_item_arity
{
    static constexpr int value = 0;
};
template <typename Tag> struct aggregated_item_arity<unary_node<Tag>>
{
    static constexpr int value = 1;
    using tag = Tag;
};
template <typename Tag> struct aggregated_item_arity<binary_node<Tag>>
{
    static constexpr int value = 2;
};
template <typename Tag> struct aggregated_item_arity<ternary_node<Tag>>
{
    static constexpr int value = 3;
};

class aggregated_table_function_visitor
{
  public:
    explicit aggregated_table_function_visitor(error_trace & trace) : trace_{trace} {}

    classified operator()(const expression & item) const
    {
        return std::visit([&]<typename Node>(const Node & node) { return visit(item, node); }, item.base());
    }

  private:
    template <typename Node> classified visit(const expression & whole, const Node & node) const
    {
        constexpr int arity = aggregated_item_arity<Node>::value;
        if constexpr (std::is_same_v<Node, identifier>) {
            return visit_column(node);
        } else if constexpr (std::is_same_v<Node, variant::recursive_wrapper<sub_select>>) {
            return {yvo_e_invalid_query, category::column};
        } else if constexpr (arity == 0) {
            return {yvo_e_ok, category::constant};
        } else if constexpr (arity == 2) {
            trace_.append_error("Binary expressions are not implemented for aggregated table functions.");
            return {yvo_e_invalid_query, category::column};
        } else if constexpr (arity == 3) {
            trace_.append_error("Ternary expressions are not implemented for aggregated table functions.");
            return {yvo_e_invalid_query, category::column};
        } else if constexpr (std::is_same_v<typename aggregated_item_arity<Node>::tag, aggregation_op>) {
            const classified operand = (*this)(node.get().operand);
            if (operand.second == category::timestamp || operand.second == category::table) {
                const auto & special = operand.second == category::timestamp ? reserved::identifier::timestamp
                                                                             : reserved::identifier::table;
                trace_.append_error("Cannot apply '{}' on special column '{}'.",
                                    aggregation_name_or_unknown(node.get().op.type), special.name);
                return {yvo_e_invalid_query, operand.second};
            }
            return operand;
        } else {
            trace_.append_error("Expression '{}' is not an aggregation.", whole.print());
            return {yvo_e_invalid_query, category::column};
        }
    }

    classified visit_column(const identifier & column) const
    {
        for (const auto & [special, kind] :
             {std::pair{&reserved::identifier::table, category::table},
              std::pair{&reserved::identifier::timestamp, category::timestamp}}) {
            if (!names_special_column(column, *special)) continue;
            if (column.qualifier.empty()) return {yvo_e_ok, kind};
            trace_.append_error("Special column '{}' cannot be qualified.", special->name);
            return {yvo_e_invalid_query, kind};
        }
        return {yvo_e_ok, category::column};
    }

    error_trace & trace_;
};

} // namespace

std::string_view aggregation_name_or_unknown(aggregation_type type) noexcept
{
    if (type == aggregation_type::none) return {};
    const std::string_view name = aggregation_name(type);
    return name.empty() ? std::string_view{"unknown"} : name;
}

yvo_error_t validate_create_aggregated_table::execute() const
{
    error_trace & trace = prepared_.errors;
    if (statement_.sample_size == 0) {
        trace.append_error("Sample size must be greater than 0.");
        return yvo_e_invalid_query;
    }
    if (statement_.watermark < 0) {
        trace.append_error("Watermark must be greater than or equal to 0.");
        return yvo_e_invalid_query;
    }
    for (const aggregated_table_function & item : statement_.functions) {
        native_function native;
        if (!get_native_function(item.expression, native)) continue;
        const std::string & name = native.column.name;
        if (!name.empty() && name.front() == '$') continue;
        if (std::ranges::none_of(statement_.columns,
                                 [&](const column_description & column) { return column.name == name; })) {
            trace.append_error("All declared columns must be selected.");
            return yvo_e_invalid_query;
        }
    }
    const bool timestamp_selected =
        std::ranges::any_of(statement_.functions, [](const aggregated_table_function & item) {
            const auto * column = std::get_if<identifier>(&item.expression.base());
            return column != nullptr && *column == reserved::identifier::timestamp;
        });
    if (!timestamp_selected) {
        trace.append_error("Timestamp column must be selected.");
        return yvo_e_invalid_query;
    }
    const aggregated_table_function_visitor visitor{trace};
    for (const aggregated_table_function & item : statement_.functions) {
        const auto [code, kind] = visitor(item.expression);
        if (!item.name.empty() && kind == category::table) {
            trace.append_error("Special column '{}' cannot be aliased.", reserved::identifier::table.name);
            return yvo_e_invalid_query;
        }
        if (client::is_failure(code)) return code;
    }
    return yvo_e_ok;
}

} // namespace yvo::query

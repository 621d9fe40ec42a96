#include "language/conditions/variable_replacements.hpp"

#include <type_traits>

namespace yvo::query {

namespace {

function_columns::const_iterator find_exact_or_without_path(const function_columns & columns,
                                                            aggregation_type type, const identifier & column)
{
    native_function key{type, column};
    if (const auto found = columns.find(key); found != columns.end()) return found;
    if (column.json_path.empty()) return columns.end();
    key.column.json_path.clear();
    return columns.find(key);
}

class replacer
{
  public:
    replacer(std::vector<variable_replacement> & out, const function_columns & columns,
             const symbol_table_contents & tables)
        : out_{out}, columns_{columns}, tables_{tables}
    {
    }

    void visit(const conditional_expression & node, bool translate)
    {
        std::visit([&](const auto & alternative) { on(node, alternative, translate); }, node.base());
    }

  private:
    const kernel::column_info * column_of(aggregation_type type, const identifier & column) const
    {
        const auto found = find_function(columns_, type, column);
        return found == columns_.end() ? nullptr : &found->second;
    }

    // The column behind an identifier operand when it is a symbol column.
    const kernel::column_info * symbol_column(const conditional_expression & operand) const
    {
        const auto * column = std::get_if<identifier>(&operand.base());
        if (column == nullptr) return nullptr;
        const auto * info = column_of(aggregation_type::none, *column);
        return info != nullptr && info->type == kernel::column_type::symbol ? info : nullptr;
    }

    // Codes compare as they are with codes of the same table, or with numbers.
    template <typename Tag>
    bool codes_suffice(const binary_operation<conditional_expression, Tag> & node) const
    {
        const bool left_column = std::holds_alternative<identifier>(node.lhs.base());
        const bool right_column = std::holds_alternative<identifier>(node.rhs.base());
        const auto is_number = [](const conditional_expression & operand) {
            if constexpr (std::is_same_v<Tag, in_>)
                return std::holds_alternative<condition_set<std::int64_t>>(operand.base());
            else
                return std::holds_alternative<std::int64_t>(operand.base());
        };
        if (left_column && right_column) {
            const auto * left = symbol_column(node.lhs);
            const auto * right = symbol_column(node.rhs);
            return left != nullptr && right != nullptr && left->symtable == right->symtable;
        }
        if (left_column) return symbol_column(node.lhs) != nullptr && is_number(node.rhs);
        if (right_column) return symbol_column(node.rhs) != nullptr && is_number(node.lhs);
        return false;
    }

    void on(const conditional_expression & slot, const identifier & column, bool translate)
    {
        const auto * info = column_of(aggregation_type::none, column);
        if (info == nullptr) return;
        const symbol_table * symbols = nullptr;
        if (translate && info->type == kernel::column_type::symbol && info->symtable) {
            if (const auto found = tables_.find(*info->symtable); found != tables_.end())
                symbols = &found->second;
        }
        out_.push_back({info->index, &slot, info->symtable, symbols});
    }

    template <typename Leaf> void on(const conditional_expression &, const Leaf &, bool) {}

    void on(const conditional_expression & slot, const condition_unary<aggregation_op> & node, bool translate)
    {
        const auto & operation = node.get();
        if (const auto * column = std::get_if<identifier>(&operation.operand.base())) {
            if (const auto * info = column_of(operation.op.type, *column)) {
                out_.push_back({info->index, &slot, std::nullopt, nullptr});
                return;
            }
        }
        visit(operation.operand, translate);
    }

    void on(const conditional_expression &, const condition_unary<is_null> & node, bool)
    {
        visit(node.get().operand, false);
    }

    template <typename Tag>
    void on(const conditional_expression &, const condition_unary<Tag> & node, bool translate)
    {
        visit(node.get().operand, translate);
    }

    template <typename Tag> void on(const conditional_expression &, const condition_binary<Tag> & node, bool)
    {
        const auto & operation = node.get();
        bool translate = true;
        if constexpr (std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> ||
                      std::is_same_v<Tag, in_>)
            translate = !codes_suffice(operation);
        visit(operation.lhs, translate);
        visit(operation.rhs, translate);
    }

    std::vector<variable_replacement> & out_;
    const function_columns & columns_;
    const symbol_table_contents & tables_;
};

void retarget_root(std::vector<variable_replacement> & replacements, const conditional_expression * from,
                   const conditional_expression * to) noexcept
{
    for (auto & replacement : replacements) {
        if (replacement.slot == from) replacement.slot = to;
    }
}

} // namespace

replaceable_conditional_expression::replaceable_conditional_expression(
    replaceable_conditional_expression && other) noexcept
    : expression{std::move(other.expression)}, replacements{std::move(other.replacements)}, status{
                                                                                                other.status}
{
    retarget_root(replacements, &other.expression, &expression);
}

replaceable_conditional_expression &
replaceable_conditional_expression::operator=(replaceable_conditional_expression && other) noexcept
{
    if (this == &other) return *this;
    expression = std::move(other.expression);
    replacements = std::move(other.replacements);
    status = other.status;
    retarget_root(replacements, &other.expression, &expression);
    return *this;
}

function_columns::const_iterator find_function(const function_columns & columns, aggregation_type type,
                                               const identifier & column)
{
    if (const auto found = find_exact_or_without_path(columns, type, column); found != columns.end())
        return found;
    if (column.qualifier.empty()) return columns.end();
    identifier bare{column.name};
    bare.json_path = column.json_path;
    return find_exact_or_without_path(columns, type, bare);
}

replaceable_conditional_expression get_variable_replacements(conditional_expression condition,
                                                             const function_columns & columns,
                                                             const symbol_table_contents & symbol_tables)
{
    replaceable_conditional_expression result{std::move(condition)};
    replacer{result.replacements, columns, symbol_tables}.visit(result.expression, false);
    return result;
}

} // namespace yvo::query

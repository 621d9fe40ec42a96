#include "query/prepare/qualify_condition.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using part = std::optional<conditional_expression>;

template <typename Node> struct node_traits
{
    static constexpr int arity = 0;
};
template <typename Tag> struct node_traits<condition_unary<Tag>>
{
    static constexpr int arity = 1;
    using tag = Tag;
};
template <typename Tag> struct node_traits<condition_binary<Tag>>
{
    static constexpr int arity = 2;
    using tag = Tag;
};

identifier qualified_with(identifier column, const yvo::alias<> & table)
{
    column.qualifier = table.name;
    column.qualifier_id = table.id;
    return column;
}

// The operand's columns, the bare ones given the table's alias: a rebuilt
// node depends on all of them, also on those of parts that were dropped.
dependency_list qualify_dependencies(const conditional_expression & operand, const yvo::alias<> & table)
{
    auto columns = list_dependencies(operand);
    for (auto & column : columns)
        if (column.qualifier.empty()) column = qualified_with(std::move(column), table);
    return columns;
}

class table_part_builder
{
  public:
    table_part_builder(const yvo::alias<> & table, const ast::table_info & columns)
        : table_{table}, columns_{columns}
    {
    }

    part operator()(const conditional_expression & condition) const
    {
        return std::visit([&]<typename Node>(const Node & node) { return build(condition, node); },
                          condition.base());
    }

  private:
    template <typename Node> part build(const conditional_expression & whole, const Node & node) const
    {
        if constexpr (std::is_same_v<Node, identifier>) {
            return resolve(node);
        } else if constexpr (node_traits<Node>::arity == 2) {
            using tag = typename node_traits<Node>::tag;
            const auto & operation = node.get();
            auto left = (*this)(operation.lhs);
            auto right = (*this)(operation.rhs);
            constexpr bool logical = std::is_same_v<tag, and_> || std::is_same_v<tag, or_>;
            if (left && right) {
                auto rebuilt = make_condition(operation.op, std::move(*left), std::move(*right));
                auto & dependencies = std::get<Node>(rebuilt.base()).get().dependencies;
                add_dependencies(dependencies, qualify_dependencies(operation.lhs, table_));
                add_dependencies(dependencies, qualify_dependencies(operation.rhs, table_));
                return rebuilt;
            }
            if constexpr (logical) return left ? std::move(left) : std::move(right);
            return std::nullopt;
        } else if constexpr (node_traits<Node>::arity == 1) {
            const auto & operation = node.get();
            auto operand = (*this)(operation.operand);
            if (!operand) return std::nullopt;
            auto rebuilt = make_condition(operation.op, std::move(*operand));
            add_dependencies(std::get<Node>(rebuilt.base()).get().dependencies,
                             qualify_dependencies(operation.operand, table_));
            return rebuilt;
        } else {
            // Literals, FIND requests and IN sets (shared).
            return whole;
        }
    }

    part resolve(const identifier & column) const
    {
        if (!column.qualifier.empty()) return conditional_expression{column};
        // Every table has its row number, its row time and its name, though
        // none is among its columns.
        if (column.name == reserved::identifier::rowid.name ||
            column.name == reserved::identifier::timestamp.name ||
            column.name == reserved::identifier::table.name)
            return conditional_expression{qualified_with(column, table_)};
        if (!columns_.columns.contains(column.name)) return std::nullopt;
        return conditional_expression{qualified_with(column, table_)};
    }

    const yvo::alias<> & table_;
    const ast::table_info & columns_;
};

} // namespace

bool is_fully_qualified(const conditional_expression & condition)
{
    if (const auto * column = std::get_if<identifier>(&condition.base())) return !column->qualifier.empty();
    bool qualified = true;
    for_each_operand(condition, [&](const conditional_expression & operand) {
        qualified = qualified && is_fully_qualified(operand);
    });
    return qualified;
}

std::optional<conditional_expression> qualify_condition_for_table(const yvo::alias<> & table,
                                                                  const ast::table_info & columns,
                                                                  const conditional_expression & condition)
{
    return table_part_builder{table, columns}(condition);
}

conditional_expression qualify_condition(const table_map & tables, const conditional_expression & condition)
{
    if (tables.empty() || is_fully_qualified(condition)) return condition;
    part joined;
    for (const auto & [alias, table] : tables) {
        auto table_part = qualify_condition_for_table(alias, table.table_columns, condition);
        if (!table_part) continue;
        if (!joined) {
            joined = std::move(table_part);
            continue;
        }
        auto dependencies = list_dependencies(*joined);
        add_dependencies(dependencies, list_dependencies(*table_part));
        joined = make_condition(and_{}, std::move(*joined), std::move(*table_part));
        add_dependencies(std::get<condition_binary<and_>>(joined->base()).get().dependencies,
                         std::move(dependencies));
    }
    return joined ? std::move(*joined) : conditional_expression{true};
}

} // namespace yvo::query

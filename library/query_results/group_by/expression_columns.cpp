#include "query_results/group_by/expression_columns.hpp"

#include "errors/result_code.hpp"
#include "language/conditions/condition_builder.hpp"
#include "language/parse/clone.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/group_by/expression_kinds.hpp"

#include <fmt/format.h>

#include <concepts>
#include <utility>

namespace yvo::query {
namespace {

// Points every column of a private tree at `table`.
void qualify_hidden_copy(expression & e, const alias<std::string> & table)
{
    std::visit(
        [&table](auto & node) {
            using node_type = std::remove_cvref_t<decltype(node)>;
            if constexpr (std::same_as<node_type, identifier>) {
                node.qualifier = table.name;
                node.qualifier_id = table.id;
            } else if constexpr (requires { node.get().operand; }) {
                qualify_hidden_copy(node.get().operand, table);
            } else if constexpr (requires { node.get().lhs; }) {
                qualify_hidden_copy(node.get().lhs, table);
                qualify_hidden_copy(node.get().rhs, table);
            } else if constexpr (requires { node.get().third; }) {
                qualify_hidden_copy(node.get().first, table);
                qualify_hidden_copy(node.get().second, table);
                qualify_hidden_copy(node.get().third, table);
            }
        },
        e.base());
}

// A constant's value at every row time of one table: what an aggregation
// of the constant folds, one value a row, as an aggregation of a computed
// argument folds its row's values (count(1) counts the rows).
std::shared_ptr<timestamped_column> constant_at_rows(const timestamped_column & constant,
                                                     const timestamped_column & row_times)
{
    auto column = std::make_shared<timestamped_column>(constant.value_type, aggregation_type::none);
    std::visit(
        [&](const auto & value, auto & out) {
            using in_type = std::remove_cvref_t<decltype(value)>;
            using out_type = std::remove_cvref_t<decltype(out)>;
            if constexpr (std::same_as<in_type, out_type>) {
                if (value.size() == 0) return;
                std::visit(
                    [&](const auto & times) {
                        out.reserve(times.size());
                        for (const yvo::timespec & ts : times.timestamps)
                            out.push_back(ts, value.values.front());
                    },
                    row_times.storage);
            }
        },
        constant.storage, column->storage);
    return column;
}

bool needs_own_column(const expression & operand)
{
    native_function f;
    return !get_native_function(operand, f) || names_special_column(f);
}

// The fold over one select item.
class hidden_column_synthesizer
{
  public:
    hidden_column_synthesizer(grouping_statement & statement, const grouping_services & services,
                              std::uint64_t position)
        : statement_{statement}, services_{services}, position_{position}
    {
    }

    yvo_error_t fold(expression & e)
    {
        if (native_function f; get_native_function(e, f)) return yvo_e_ok;
        return std::visit([this](auto & node) { return fold_node(node); }, e.base());
    }

  private:
    template <typename Tag> yvo_error_t fold_node(unary_node<Tag> & node)
    {
        auto & operation = variant::own_record(node);
        if constexpr (std::same_as<Tag, aggregation_op>)
            return synthesize(operation.operand);
        else
            return fold(operation.operand);
    }

    template <typename Tag> yvo_error_t fold_node(binary_node<Tag> & node)
    {
        auto & operation = variant::own_record(node);
        if constexpr (is_pair_aggregation<Tag>) {
            if (needs_own_column(operation.lhs)) {
                if (const yvo_error_t code = synthesize(operation.lhs); code != yvo_e_ok) return code;
            }
            return needs_own_column(operation.rhs) ? synthesize(operation.rhs) : yvo_e_ok;
        } else {
            if (const yvo_error_t code = fold(operation.lhs); client::is_failure(code)) return code;
            return fold(operation.rhs);
        }
    }

    template <typename Tag> yvo_error_t fold_node(ternary_node<Tag> & node)
    {
        auto & operation = variant::own_record(node);
        if (const yvo_error_t code = fold(operation.first); client::is_failure(code)) return code;
        if (const yvo_error_t code = fold(operation.second); client::is_failure(code)) return code;
        return fold(operation.third);
    }

    template <typename Leaf> yvo_error_t fold_node(Leaf &) { return yvo_e_ok; }

    void replace_in_having(const expression & e, const identifier & hidden)
    {
        if (const auto condition = to_conditional_expression(e))
            statement_.having_condition =
                search_and_replace(statement_.having_condition, *condition, conditional_expression{hidden});
    }

    // The values of `e` over every table's rows. A constant (an aggregation
    // of a literal) has one value and no rows of its own: it stands at each
    // row time of every table read.
    expression_outcome values_of(const expression & e) const
    {
        expression_outcome outcome = services_.execute_expression(e);
        if (!is_constant(e) || std::holds_alternative<yvo_error_t>(outcome)) return outcome;
        const auto & constant = std::get<table_column_results>(outcome);
        if (constant.size() != 1 || !constant.front().column) return outcome;
        expression_outcome times = services_.execute_expression(expression{reserved::identifier::timestamp});
        if (std::holds_alternative<yvo_error_t>(times)) return times;
        table_column_results per_table;
        for (const table_column_result & rows : std::get<table_column_results>(times))
            if (rows.column)
                per_table.push_back({rows.table, constant_at_rows(*constant.front().column, *rows.column)});
        return per_table;
    }

    yvo_error_t synthesize(expression & e)
    {
        expression_outcome outcome = values_of(e);
        if (const auto * code = std::get_if<yvo_error_t>(&outcome)) return *code;
        const auto & per_table = std::get<std::vector<table_column_result>>(outcome);

        const std::string name = hidden_group_by_column(position_, ++ordinal_);
        const identifier unqualified{name};
        const bool rewrites_having = statement_.having == evaluation_type::evaluate;
        if (rewrites_having) replace_in_having(e, unqualified);
        for (const table_column_result & result : per_table) {
            const identifier hidden{result.table.name, name};
            if (rewrites_having) {
                expression copy = clone(e);
                qualify_hidden_copy(copy, result.table);
                replace_in_having(copy, hidden);
            }
            statement_.result_columns.try_emplace(native_function{aggregation_type::none, hidden},
                                                  result.column);
        }
        e = expression{unqualified};
        return yvo_e_ok;
    }

    grouping_statement & statement_;
    const grouping_services & services_;
    std::uint64_t position_;
    std::uint64_t ordinal_ = 0;
};

} // namespace

std::string hidden_group_by_column(std::uint64_t position, std::uint64_t ordinal)
{
    return fmt::format("..groupby{}-{}", position, ordinal);
}

yvo_error_t synthesize_arbitrary_expressions_columns(grouping_statement & statement,
                                                     const grouping_services & services)
{
    for (select_item & item : statement.select_list) {
        hidden_column_synthesizer synthesizer{statement, services, item.position};
        if (const yvo_error_t code = synthesizer.fold(item.value); client::is_failure(code)) return code;
    }
    return yvo_e_ok;
}

} // namespace yvo::query

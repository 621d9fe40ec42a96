#include "query_results/group_by/absent_pair_operands.hpp"

#include "query_results/columns/timeline_layout.hpp"
#include "query_results/group_by/expression_kinds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <concepts>
#include <memory>
#include <utility>
#include <vector>

namespace yvo::query {
namespace {

native_function column_of(const alias<std::string> & table, const std::string & name)
{
    native_function f;
    f.column.qualifier = table.name;
    f.column.qualifier_id = table.id;
    f.column.name = name;
    return f;
}

std::shared_ptr<timestamped_column> find_column(const result_column_map & columns, const native_function & f)
{
    const auto found = columns.find(f);
    return found == columns.end() ? nullptr : found->second;
}

// A plain column operand, by name; none for anything else.
std::optional<std::string> plain_column(const expression & e)
{
    native_function f;
    if (!get_native_function(e, f) || f.aggregation != aggregation_type::none || !f.column.json_path.empty())
        return std::nullopt;
    return f.column.name;
}

std::vector<yvo::timespec> sorted_times(const timestamped_column & column)
{
    std::vector<yvo::timespec> times = std::visit(
        [](const auto & storage) {
            return std::vector<yvo::timespec>(storage.timestamps.begin(), storage.timestamps.end());
        },
        column.storage);
    std::ranges::stable_sort(times);
    return times;
}

class absent_operand_filler
{
  public:
    absent_operand_filler(grouping_statement & statement, std::uint64_t position)
        : statement_{statement}, position_{position}
    {
    }

    void fold(expression & e)
    {
        if (native_function f; get_native_function(e, f)) return;
        std::visit([this](auto & node) { fold_node(node); }, e.base());
    }

  private:
    template <typename Tag> void fold_node(unary_node<Tag> & node)
    {
        fold(variant::own_record(node).operand);
    }

    template <typename Tag> void fold_node(binary_node<Tag> & node)
    {
        auto & operation = variant::own_record(node);
        if constexpr (is_pair_aggregation<Tag>) {
            const auto a = plain_column(operation.lhs);
            const auto b = plain_column(operation.rhs);
            if (!a || !b || *a == *b || a->starts_with('$') || !misses_one(*a, *b)) return;
            // A time-weighted average reads $timestamp as it is: every table has it.
            const std::string left = hide(*a, *b);
            if (!b->starts_with('$')) operation.rhs = expression{identifier{hide(*b, *a)}};
            operation.lhs = expression{identifier{left}};
        } else {
            fold(operation.lhs);
            fold(operation.rhs);
        }
    }

    template <typename Tag> void fold_node(ternary_node<Tag> & node)
    {
        auto & operation = variant::own_record(node);
        fold(operation.first);
        fold(operation.second);
        fold(operation.third);
    }

    template <typename Leaf> void fold_node(Leaf &) {}

    // Whether some table holds one of the two columns and not the other.
    bool misses_one(const std::string & a, const std::string & b) const
    {
        return std::ranges::any_of(statement_.tables, [&](const alias<std::string> & table) {
            return !find_column(statement_.result_columns, column_of(table, a)) !=
                   !find_column(statement_.result_columns, column_of(table, b));
        });
    }

    // The hidden copy of `held` (paired with `partner`): each table's own
    // column, or NULLs at the partner's rows where the table lacks it.
    std::string hide(const std::string & held, const std::string & partner)
    {
        const std::string name = hidden_paired_column(position_, ++ordinal_);
        yvo_query_result_value_type_t kind = yvo_query_result_none;
        for (const alias<std::string> & table : statement_.tables)
            if (const auto column = find_column(statement_.result_columns, column_of(table, held)))
                kind = column->value_type;
        for (const alias<std::string> & table : statement_.tables) {
            auto column = find_column(statement_.result_columns, column_of(table, held));
            if (!column) {
                const auto beside = find_column(statement_.result_columns, column_of(table, partner));
                if (!beside) continue;
                column = std::make_shared<timestamped_column>(
                    laid_out_copy(timestamped_column{kind}, sorted_times(*beside)));
            }
            statement_.result_columns.try_emplace(column_of(table, name), std::move(column));
        }
        return name;
    }

    grouping_statement & statement_;
    std::uint64_t position_;
    std::uint64_t ordinal_ = 0;
};

} // namespace

std::string hidden_paired_column(std::uint64_t position, std::uint64_t ordinal)
{
    return fmt::format("..paired{}-{}", position, ordinal);
}

void add_absent_pair_operands(grouping_statement & statement)
{
    // A HAVING reads the statistics as written: they keep their operands.
    if (statement.tables.size() < 2 || statement.asof_join || !statement.pivoted_values.empty() ||
        statement.having == evaluation_type::evaluate)
        return;
    for (select_item & item : statement.select_list)
        absent_operand_filler{statement, item.position}.fold(item.value);
}

} // namespace yvo::query

#include "query_results/group_by/grouped_columns.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/group_by/expression_kinds.hpp"

#include <unordered_set>

namespace yvo::query {
namespace {

void requalify_column(native_function & f, const alias<std::string> & table)
{
    f.column.qualifier = table.name;
    f.column.qualifier_id = table.id;
}

class value_column_collector
{
  public:
    value_column_collector(const grouping_statement & statement, const alias<std::string> & table)
        : statement_{statement}, table_{table}
    {
        found_.reserve(statement.result_columns.size());
    }

    column_iterators collect() &&
    {
        for (const select_item & item : statement_.select_list)
            walk(item.value, item.position);
        return std::move(found_);
    }

  private:
    void walk(const expression & e, std::uint64_t position)
    {
        if (native_function f; get_native_function(e, f)) {
            add(position, f);
            return;
        }
        std::visit([&](const auto & node) { walk_node(node, position); }, e.base());
    }

    template <typename Tag> void walk_node(const unary_node<Tag> & node, std::uint64_t position)
    {
        walk(node.get().operand, position);
    }

    template <typename Tag> void walk_node(const binary_node<Tag> & node, std::uint64_t position)
    {
        if constexpr (is_pair_aggregation<Tag>) {
            add_gathered(node.get().lhs, position);
            add_gathered(node.get().rhs, position);
        } else {
            walk(node.get().lhs, position);
            walk(node.get().rhs, position);
        }
    }

    template <typename Tag> void walk_node(const ternary_node<Tag> & node, std::uint64_t position)
    {
        walk(node.get().first, position);
        walk(node.get().second, position);
        walk(node.get().third, position);
    }

    template <typename Leaf> void walk_node(const Leaf &, std::uint64_t) {}

    // A two-column aggregation reads the gathered values of a column operand;
    // another operand has been made a hidden column beforehand.
    void add_gathered(const expression & operand, std::uint64_t position)
    {
        native_function f;
        if (!get_native_function(operand, f)) return;
        f.aggregation = aggregation_type::array_accum;
        add(position, f);
    }

    void add(std::uint64_t position, const native_function & f)
    {
        if (f.aggregation == aggregation_type::none && names_special_column(f)) return;
        // The first position wins, whatever tables the later lookups fill in.
        if (!seen_.insert(f).second) return;
        if (!f.column.qualifier.empty()) {
            if (!table_.name.empty() && table_.name != f.column.qualifier) return;
            look_up(position, f);
            return;
        }
        native_function qualified = f;
        if (!table_.name.empty()) {
            requalify_column(qualified, table_);
            look_up(position, qualified);
            return;
        }
        for (const alias<std::string> & table : statement_.tables) {
            requalify_column(qualified, table);
            look_up(position, qualified);
        }
        requalify_column(qualified, reserved::table::multitables);
        look_up(position, qualified);
    }

    void look_up(std::uint64_t position, const native_function & f)
    {
        const auto & columns = statement_.result_columns;
        auto at = columns.find(f);
        if (at == columns.end() && f.aggregation != aggregation_type::none) {
            native_function plain = f;
            plain.aggregation = aggregation_type::none;
            at = columns.find(plain);
        }
        if (at == columns.end() || !at->second) return;
        found_.add(position, f.aggregation, at->first, *at->second, statement_.sparse.timeline_of(*at->second));
    }

    const grouping_statement & statement_;
    const alias<std::string> & table_;
    std::unordered_set<native_function, native_function_hash> seen_;
    column_iterators found_;
};

} // namespace

column_iterators get_all_column_iterators(const grouping_statement & statement, const alias<std::string> & table)
{
    return value_column_collector{statement, table}.collect();
}

column_iterators get_group_column_iterators(const grouping_statement & statement, const alias<std::string> & table)
{
    column_iterators keys;
    const auto & columns = statement.result_columns;
    for (const auto & [table_name, key_columns] : statement.group_by.columns) {
        if (!table.name.empty() && table_name != table.name) continue;
        for (const auto & [index, name] : key_columns) {
            native_function f{aggregation_type::none, identifier{table_name, name}};
            auto at = columns.find(f);
            if (at == columns.end()) {
                requalify_column(f, reserved::table::multitables);
                at = columns.find(f);
            }
            if (at == columns.end() || !at->second) continue;
            keys.add(index, aggregation_type::none, at->first, *at->second);
        }
    }
    return keys;
}

} // namespace yvo::query

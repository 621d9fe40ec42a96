#include "query_results/group_by/grouped_columns.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/group_by/expression_kinds.hpp"

#include <algorithm>
#include <concepts>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace yvo::query {
namespace {

void requalify_column(native_function & f, const alias<std::string> & table)
{
    f.column.qualifier = table.name;
    f.column.qualifier_id = table.id;
}

template <typename Tag>
constexpr bool pairs_by_position =
    std::same_as<Tag, covariance> || std::same_as<Tag, correlation> || std::same_as<Tag, slope>;

// The column operands that only covariance, correlation and slope gather,
// with their partners: those statistics leave out every pair with a NULL,
// so PIVOT's layout of such a column adds nothing that changes them
// (group_columns reads it so). Any other gathering of a column (array_accum
// itself, time_weighted_avg, which reads the times) needs the layout whole.
class position_pairs
{
  public:
    explicit position_pairs(const std::vector<select_item> & items)
    {
        for (const select_item & item : items)
            walk(item.value);
    }

    // Whether every pairing of `f` (array_accum) is with a partner for
    // which `same_times` holds.
    template <typename SameTimes> bool pairs_alone(const native_function & f, SameTimes && same_times) const
    {
        const native_function plain = unqualified(with_aggregation(f, aggregation_type::none));
        if (std::ranges::find(other_uses_, plain) != other_uses_.end()) return false;
        bool paired = false;
        for (const auto & [a, b] : pairs_) {
            if (a != plain && b != plain) continue;
            if (!same_times(a == plain ? b : a)) return false;
            paired = true;
        }
        return paired;
    }

  private:
    static native_function with_aggregation(native_function f, aggregation_type type)
    {
        f.aggregation = type;
        return f;
    }

    // Known by name: the lookups qualify it later.
    static native_function unqualified(native_function f)
    {
        f.column.qualifier.clear();
        f.column.qualifier_id = {};
        return f;
    }

    void walk(const expression & e)
    {
        if (native_function f; get_native_function(e, f)) {
            if (f.aggregation == aggregation_type::array_accum)
                other_uses_.push_back(unqualified(with_aggregation(f, aggregation_type::none)));
            return;
        }
        std::visit(
            [this, &e](const auto & node) {
                if constexpr (requires { node.get().rhs; }) {
                    using tag = std::remove_cvref_t<decltype(node.get().op)>;
                    if constexpr (is_pair_aggregation<tag>) {
                        native_function a;
                        native_function b;
                        const bool columns =
                            get_native_function(node.get().lhs, a) && get_native_function(node.get().rhs, b);
                        if (pairs_by_position<tag> && columns) {
                            pairs_.emplace_back(unqualified(a), unqualified(b));
                        } else {
                            if (get_native_function(node.get().lhs, a)) other_uses_.push_back(unqualified(a));
                            if (get_native_function(node.get().rhs, b)) other_uses_.push_back(unqualified(b));
                        }
                        return;
                    }
                }
                for_each_operand(e, [this](const expression & operand) { walk(operand); });
            },
            e.base());
    }

    std::vector<std::pair<native_function, native_function>> pairs_;
    std::vector<native_function> other_uses_;
};

// Every column (with its aggregation) that the select list reads, handed to
// the sink with the position of its item; the two-column aggregations gather
// both of their column operands (array_accum), another operand having been
// made a hidden column beforehand.
template <typename Sink> class select_list_walk
{
  public:
    explicit select_list_walk(Sink & sink) : sink_{sink} {}

    void walk(const expression & e, std::uint64_t position)
    {
        if (native_function f; get_native_function(e, f)) {
            sink_(position, f);
            return;
        }
        std::visit([&](const auto & node) { walk_node(node, position); }, e.base());
    }

  private:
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

    void add_gathered(const expression & operand, std::uint64_t position)
    {
        native_function f;
        if (!get_native_function(operand, f)) return;
        f.aggregation = aggregation_type::array_accum;
        sink_(position, f);
    }

    Sink & sink_;
};

template <typename Sink> void walk_select_list(const grouping_statement & statement, Sink && sink)
{
    select_list_walk<std::remove_reference_t<Sink>> walk{sink};
    for (const select_item & item : statement.select_list)
        walk.walk(item.value, item.position);
}

class value_column_collector
{
  public:
    value_column_collector(const grouping_statement & statement, const alias<std::string> & table)
        : statement_{statement}, table_{table}, pairs_{statement.select_list}
    {
        found_.reserve(statement.result_columns.size());
    }

    column_iterators collect() &&
    {
        walk_select_list(statement_,
                         [this](std::uint64_t position, const native_function & f) { add(position, f); });
        return std::move(found_);
    }

  private:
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
        const timeline * layout = statement_.sparse.timeline_of(*at->second);
        // Grouped by time buckets or not at all: the groups follow the
        // timeline's times alone.
        const bool time_groups = !statement_.group_by_timestamp && statement_.group_by.columns.empty();
        const bool paired = layout != nullptr && time_groups &&
                            f.aggregation == aggregation_type::array_accum &&
                            pairs_.pairs_alone(f, [&](const native_function & partner) {
                                return on_same_times(*at->second, partner, f.column);
                            });
        found_.add(position, f.aggregation, at->first, *at->second, layout, paired);
    }

    // Whether the partner, sought as `found` was, stands for a layout on
    // the same own rows.
    bool on_same_times(const timestamped_column & column, native_function partner,
                       const identifier & found) const
    {
        partner.aggregation = aggregation_type::none;
        requalify_column(partner, alias<std::string>{found.qualifier_id, found.qualifier});
        const auto at = statement_.result_columns.find(partner);
        if (at == statement_.result_columns.end() || !at->second) return false;
        if (statement_.sparse.timeline_of(*at->second) == nullptr) return false;
        if (at->second.get() == &column) return true;
        return std::visit(
            [](const auto & a, const auto & b) { return std::ranges::equal(a.timestamps, b.timestamps); },
            column.storage, at->second->storage);
    }

    const grouping_statement & statement_;
    const alias<std::string> & table_;
    position_pairs pairs_;
    std::unordered_set<native_function, native_function_hash> seen_;
    column_iterators found_;
};

} // namespace

column_iterators get_all_column_iterators(const grouping_statement & statement,
                                          const alias<std::string> & table)
{
    return value_column_collector{statement, table}.collect();
}

bool reads_columns(const grouping_statement & statement)
{
    bool reads = false;
    walk_select_list(statement, [&reads](std::uint64_t, const native_function &) { reads = true; });
    return reads;
}

void declare_the_group_over_no_row(const grouping_statement & statement, grouped_raw_results & grouped)
{
    // No column was read, so none has a kind: every value is NULL but the
    // counts', whose kind their aggregation gives. What is gathered for two
    // columns is an array, which pairs with the other side's row by row. The
    // rows of an ASOF join keep their tables' columns apart, as the select
    // list names them; the other statements' one row is the merged tables'.
    walk_select_list(statement, [&grouped, &statement](std::uint64_t position, const native_function & f) {
        if (f.aggregation == aggregation_type::none) return;
        const yvo_query_result_value_type_t kind =
            f.aggregation == aggregation_type::array_accum ? yvo_query_result_double : yvo_query_result_none;
        grouped.try_emplace(
            detail::grouped_key{detail::raw_group{}, position, f.aggregation, f.column.name},
            aggregation::partial_result{}, f.aggregation,
            statement.asof_join ? f.column : identifier{reserved::table::multitables.name, f.column.name},
            kind);
    });
}

void declare_unfiled_aggregations(const grouping_statement & statement, grouped_raw_results & grouped)
{
    if (grouped.empty()) return;
    const detail::raw_group group = grouped.begin()->first.group;
    std::vector<std::tuple<std::uint64_t, aggregation_type, std::string>> filed;
    filed.reserve(grouped.size());
    for (const auto & [key, result] : grouped)
        filed.emplace_back(key.position, key.aggregation, key.column);
    std::ranges::sort(filed);
    walk_select_list(statement, [&](std::uint64_t position, const native_function & f) {
        if (f.aggregation == aggregation_type::none) return;
        const std::tuple<std::uint64_t, aggregation_type, std::string> held{position, f.aggregation,
                                                                            f.column.name};
        if (std::ranges::binary_search(filed, held)) return;
        grouped.try_emplace(detail::grouped_key{group, position, f.aggregation, f.column.name},
                            aggregation::partial_result{}, f.aggregation,
                            identifier{reserved::table::multitables.name, f.column.name},
                            yvo_query_result_none);
    });
}

column_iterators get_group_column_iterators(const grouping_statement & statement,
                                            const alias<std::string> & table)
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

#include "query/finalize/pivot_layout.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/finalize/pivot_output.hpp"
#include "query_results/group_by/expression_kinds.hpp"

#include <algorithm>
#include <concepts>
#include <vector>

namespace yvo::query::pivoting {

namespace {

// The names of the pivoted columns `e` reads: every identifier, unqualified
// as PIVOT rewrote them or qualified by "$multitables".
void collect_names(const expression & e, std::vector<const std::string *> & names)
{
    if (const auto * column = std::get_if<identifier>(&e.base())) {
        if (column->qualifier.empty() || column->qualifier == reserved::table::multitables.name)
            names.push_back(&column->name);
        return;
    }
    for_each_operand(e, [&names](const expression & operand) { collect_names(operand, names); });
}

// The names read by the arguments the grouping reads laid out: the argument
// of an aggregation that is not a plain column, computed before it is folded
// (hidden_column_synthesizer in expression_columns.cpp), and both arguments
// of a two-column aggregation, whose rows are gathered side by side, row for
// row, with every NULL.
// An argument computed over its columns' own rows (keeps_own_rows) is left
// out: nothing is laid out for it.
struct laid_out_arguments
{
    const result_column_map & columns;
    const sparse_columns & sparse;
    std::vector<const std::string *> names;

    void collect(const expression & e)
    {
        if (native_function f; get_native_function(e, f)) return;
        std::visit([&](const auto & node) { collect_in_node(node, e); }, e.base());
    }

  private:
    template <typename Node> void collect_in_node(const Node &, const expression & e)
    {
        for_each_operand(e, [this](const expression & operand) { collect(operand); });
    }

    void collect_in_node(const unary_node<aggregation_op> & node, const expression &)
    {
        if (!keeps_own_rows(node.get().operand, columns, sparse)) collect_names(node.get().operand, names);
    }

    template <typename Tag> void collect_in_node(const binary_node<Tag> & node, const expression & e)
    {
        if constexpr (is_pair_aggregation<Tag>) {
            collect_names(node.get().lhs, names);
            collect_names(node.get().rhs, names);
        } else {
            for_each_operand(e, [this](const expression & operand) { collect(operand); });
        }
    }
};

// The listed columns of "$multitables" in `columns` that the names name,
// each once.
std::vector<timestamped_column *> listed_columns(std::span<const std::string * const> names,
                                                 const result_column_map & columns,
                                                 const sparse_columns & sparse)
{
    std::vector<timestamped_column *> listed;
    for (const std::string * name : names) {
        const auto found = columns.find(pivoted_key(*name));
        if (found == columns.end() || !found->second || sparse.timeline_of(*found->second) == nullptr)
            continue;
        if (std::ranges::find(listed, found->second.get()) == listed.end())
            listed.push_back(found->second.get());
    }
    return listed;
}

// The listed column a name of `e` reads, null for any other.
const timestamped_column * listed_column(const std::string & name, const result_column_map & columns,
                                         const sparse_columns & sparse)
{
    const auto found = columns.find(pivoted_key(name));
    if (found == columns.end() || !found->second || sparse.timeline_of(*found->second) == nullptr)
        return nullptr;
    return found->second.get();
}

bool same_times(const timestamped_column & a, const timestamped_column & b)
{
    if (&a == &b) return true;
    return std::visit(
        [](const auto & x, const auto & y) { return std::ranges::equal(x.timestamps, y.timestamps); },
        a.storage, b.storage);
}

// Walks `e` for keeps_own_rows: false at the first node that may give a
// value where an operand is NULL, or a column that is not listed or not on
// the times of the first.
class own_rows_check
{
  public:
    own_rows_check(const result_column_map & columns, const sparse_columns & sparse) noexcept
        : columns_{columns}, sparse_{sparse}
    {
    }

    bool holds(const expression & e) { return walk(e) && first_ != nullptr; }

  private:
    bool walk(const expression & e)
    {
        return std::visit([this](const auto & node) { return visit_node(node); }, e.base());
    }

    bool visit_node(const identifier & column)
    {
        if (!column.json_path.empty()) return false;
        if (!column.qualifier.empty() && column.qualifier != reserved::table::multitables.name) return false;
        const timestamped_column * listed = listed_column(column.name, columns_, sparse_);
        if (listed == nullptr) return false;
        if (first_ == nullptr) first_ = listed;
        return same_times(*first_, *listed);
    }
    bool visit_node(std::int64_t) const noexcept { return true; }
    bool visit_node(double) const noexcept { return true; }
    bool visit_node(const unary_node<negation> & node) { return walk(node.get().operand); }
    template <typename Tag>
    requires(std::same_as<Tag, plus> || std::same_as<Tag, minus> || std::same_as<Tag, times> ||
             std::same_as<Tag, divide>) bool visit_node(const binary_node<Tag> & node)
    {
        return walk(node.get().lhs) && walk(node.get().rhs);
    }
    template <typename Node> bool visit_node(const Node &) const noexcept { return false; }

    const result_column_map & columns_;
    const sparse_columns & sparse_;
    const timestamped_column * first_ = nullptr;
};

} // namespace

bool keeps_own_rows(const expression & e, const result_column_map & columns, const sparse_columns & sparse)
{
    if (sparse.empty()) return false;
    return own_rows_check{columns, sparse}.holds(e);
}

sparse_layouts::sparse_layouts(intermediate_results & results) noexcept
    : errors_{results.errors}, limit_{results.sparse_pivot_cell_limit}
{
}

yvo_error_t sparse_layouts::admit(std::span<timestamped_column * const> columns, std::size_t rows)
{
    const auto more = static_cast<std::size_t>(std::ranges::count_if(
        columns, [this](const timestamped_column * c) { return !admitted_.contains(c); }));
    if (more == 0) return yvo_e_ok;
    if (const yvo_error_t code = check_pivot_cells(errors_, admitted_.size() + more, rows, limit_);
        code != yvo_e_ok)
        return code;
    admitted_.insert(columns.begin(), columns.end());
    return yvo_e_ok;
}

yvo_error_t sparse_layouts::admit_laid_out_arguments(std::span<const select_item> items,
                                                     const result_column_map & columns,
                                                     const sparse_columns & sparse)
{
    if (sparse.empty()) return yvo_e_ok;
    laid_out_arguments arguments{columns, sparse, {}};
    for (const select_item & item : items)
        arguments.collect(item.value);
    return admit(listed_columns(arguments.names, columns, sparse), sparse.times->size());
}

yvo_error_t sparse_layouts::lay_out_read_by(const expression & e, result_column_map & columns,
                                            sparse_columns & sparse)
{
    if (sparse.empty()) return yvo_e_ok;
    std::vector<const std::string *> names;
    collect_names(e, names);
    const std::vector<timestamped_column *> listed = listed_columns(names, columns, sparse);
    if (listed.empty()) return yvo_e_ok;
    if (const yvo_error_t code = admit(listed, sparse.times->size()); code != yvo_e_ok) return code;
    for (timestamped_column * column : listed)
        sparse.lay_out(*column);
    return yvo_e_ok;
}

yvo_error_t sparse_layouts::lay_out_all(result_column_map & columns, sparse_columns & sparse)
{
    if (sparse.empty()) return yvo_e_ok;
    std::vector<timestamped_column *> listed;
    for (const auto & [key, column] : columns)
        if (column && sparse.timeline_of(*column) != nullptr) listed.push_back(column.get());
    if (!listed.empty()) {
        if (const yvo_error_t code = admit(listed, sparse.times->size()); code != yvo_e_ok) return code;
        for (timestamped_column * column : listed)
            sparse.lay_out(*column);
    }
    sparse.clear();
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting

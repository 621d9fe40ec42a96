#include "query/finalize/pivot_layout.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/finalize/pivot_output.hpp"
#include "query_results/group_by/expression_kinds.hpp"

#include <algorithm>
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
void collect_laid_out_argument_names(const expression & e, std::vector<const std::string *> & names);

void collect_in_operands(const expression & e, std::vector<const std::string *> & names)
{
    for_each_operand(e, [&names](const expression & operand) { collect_laid_out_argument_names(operand, names); });
}

template <typename Node> void collect_in_node(const Node &, const expression & e, std::vector<const std::string *> & names)
{
    collect_in_operands(e, names);
}

void collect_in_node(const unary_node<aggregation_op> & node, const expression &,
                     std::vector<const std::string *> & names)
{
    collect_names(node.get().operand, names);
}

template <typename Tag>
void collect_in_node(const binary_node<Tag> & node, const expression & e, std::vector<const std::string *> & names)
{
    if constexpr (is_pair_aggregation<Tag>) {
        collect_names(node.get().lhs, names);
        collect_names(node.get().rhs, names);
    } else {
        collect_in_operands(e, names);
    }
}

void collect_laid_out_argument_names(const expression & e, std::vector<const std::string *> & names)
{
    if (native_function f; get_native_function(e, f)) return;
    std::visit([&](const auto & node) { collect_in_node(node, e, names); }, e.base());
}

// The listed columns of "$multitables" in `columns` that the names name,
// each once.
std::vector<timestamped_column *> listed_columns(std::span<const std::string * const> names,
                                                const result_column_map & columns, const sparse_columns & sparse)
{
    std::vector<timestamped_column *> listed;
    for (const std::string * name : names) {
        const auto found = columns.find(pivoted_key(*name));
        if (found == columns.end() || !found->second || sparse.timeline_of(*found->second) == nullptr) continue;
        if (std::ranges::find(listed, found->second.get()) == listed.end()) listed.push_back(found->second.get());
    }
    return listed;
}

} // namespace

sparse_layouts::sparse_layouts(intermediate_results & results) noexcept
    : errors_{results.errors}, limit_{results.sparse_pivot_cell_limit}
{
}

yvo_error_t sparse_layouts::admit(std::span<timestamped_column * const> columns, std::size_t rows)
{
    const auto more = static_cast<std::size_t>(
        std::ranges::count_if(columns, [this](const timestamped_column * c) { return !admitted_.contains(c); }));
    if (more == 0) return yvo_e_ok;
    if (const yvo_error_t code = check_pivot_cells(errors_, admitted_.size() + more, rows, limit_); code != yvo_e_ok)
        return code;
    admitted_.insert(columns.begin(), columns.end());
    return yvo_e_ok;
}

yvo_error_t sparse_layouts::admit_laid_out_arguments(std::span<const select_item> items,
                                                     const result_column_map & columns, const sparse_columns & sparse)
{
    if (sparse.empty()) return yvo_e_ok;
    std::vector<const std::string *> names;
    for (const select_item & item : items) collect_laid_out_argument_names(item.value, names);
    return admit(listed_columns(names, columns, sparse), sparse.times->size());
}

yvo_error_t sparse_layouts::lay_out_read_by(const expression & e, result_column_map & columns, sparse_columns & sparse)
{
    if (sparse.empty()) return yvo_e_ok;
    std::vector<const std::string *> names;
    collect_names(e, names);
    const std::vector<timestamped_column *> listed = listed_columns(names, columns, sparse);
    if (listed.empty()) return yvo_e_ok;
    if (const yvo_error_t code = admit(listed, sparse.times->size()); code != yvo_e_ok) return code;
    for (timestamped_column * column : listed) sparse.lay_out(*column);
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
        for (timestamped_column * column : listed) sparse.lay_out(*column);
    }
    sparse.clear();
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting

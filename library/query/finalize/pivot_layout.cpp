#include "query/finalize/pivot_layout.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/finalize/pivot_output.hpp"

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

native_function pivoted_key(const std::string & name)
{
    native_function key{aggregation_type::none, identifier{}};
    key.column.qualifier = reserved::table::multitables.name;
    key.column.qualifier_id = reserved::table::multitables.id;
    key.column.name = name;
    return key;
}

} // namespace

sparse_layouts::sparse_layouts(intermediate_results & results) noexcept
    : errors_{results.errors}, limit_{results.sparse_pivot_cell_limit}
{
}

yvo_error_t sparse_layouts::admit(std::size_t more, std::size_t rows)
{
    if (const yvo_error_t code = check_pivot_cells(errors_, laid_out_ + more, rows, limit_); code != yvo_e_ok)
        return code;
    laid_out_ += more;
    return yvo_e_ok;
}

yvo_error_t sparse_layouts::lay_out_read_by(const expression & e, result_column_map & columns, sparse_columns & sparse)
{
    if (sparse.empty()) return yvo_e_ok;
    std::vector<const std::string *> names;
    collect_names(e, names);
    std::vector<timestamped_column *> listed;
    for (const std::string * name : names) {
        const auto found = columns.find(pivoted_key(*name));
        if (found == columns.end() || !found->second || sparse.timeline_of(*found->second) == nullptr) continue;
        if (std::ranges::find(listed, found->second.get()) == listed.end()) listed.push_back(found->second.get());
    }
    if (listed.empty()) return yvo_e_ok;
    if (const yvo_error_t code = admit(listed.size(), sparse.times->size()); code != yvo_e_ok) return code;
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
        if (const yvo_error_t code = admit(listed.size(), sparse.times->size()); code != yvo_e_ok) return code;
        for (timestamped_column * column : listed) sparse.lay_out(*column);
    }
    sparse.clear();
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting

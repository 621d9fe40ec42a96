#include "query/prepare/validate_window.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>

namespace yvo::query {

validate_window::validate_window(client::node_client_base &,
                                 const ast::parsed_create_aggregated_table & statement, prerequest & prepared)
    : prepared_{prepared}, size_{statement.window.window_size}, hop_{statement.window.hop_size}
{
    for (const column_description & column : statement.columns)
        declared_.emplace_back(column.name);
    partition_.assign(statement.window.partition_columns.begin(), statement.window.partition_columns.end());
}

yvo_error_t validate_window::execute() const
{
    return check_valid_partition() && check_valid_size() ? yvo_e_ok : yvo_e_invalid_query;
}

bool validate_window::check_valid_partition() const
{
    const boost::unordered_flat_set<std::string_view> names{partition_.begin(), partition_.end()};
    if (names.size() < partition_.size()) {
        prepared_.errors.append_error("Duplicate columns selected in PARTITION BY.");
        return false;
    }
    // In the order written, so that the message never depends on hashing.
    for (const std::string_view name : partition_) {
        if (std::ranges::find(declared_, name) == declared_.end()) {
            prepared_.errors.append_error("Partition column '{}' does not exist in the table.", name);
            return false;
        }
    }
    return true;
}

bool validate_window::check_valid_size() const
{
    if (size_.index() != hop_.index()) {
        prepared_.errors.append_error(
            "Window size and hop size must be either both durations or both a number of rows.");
        return false;
    }
    const auto positive = [](const ast::window_size_value & value) {
        if (const auto * rows = std::get_if<std::uint64_t>(&value)) return *rows != 0;
        return time::is_positive_duration(std::get<time::duration>(value));
    };
    if (!positive(size_)) {
        prepared_.errors.append_error("Window size must be greater than 0.");
        return false;
    }
    if (!positive(hop_)) {
        prepared_.errors.append_error("Hop size must be greater than 0.");
        return false;
    }
    return true;
}

} // namespace yvo::query

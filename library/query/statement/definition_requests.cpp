#include "query/statement/definition_requests.hpp"

#include "language/parse/expression.hpp"
#include "records/tables/ts_root.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <limits>
#include <string>

namespace yvo::query {

namespace {

constexpr std::int64_t definition_nanoseconds_per_second = 1'000'000'000;

alias_list make_tag_aliases(const std::vector<std::string> & names)
{
    alias_list tags;
    tags.reserve(names.size());
    for (const std::string & name : names)
        tags.push_back(make_alias(name));
    return tags;
}

// A column description's name without its terminating zero.
std::string_view description_name(const kernel::column_description & column) noexcept
{
    std::string_view name{static_cast<const char *>(column.name.data()), column.name.size()};
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

std::string_view description_symtable(const kernel::column_description & column) noexcept
{
    return {static_cast<const char *>(column.symtable.data()), column.symtable.size()};
}

} // namespace

yvo_error_t create_request::initialize(const ast::parsed_create_table & statement, prerequest & prepared,
                                       error_trace &)
{
    if_not_exists = statement.if_not_exists;
    table = make_alias(statement.table_name);
    shard_size = statement.shard_size;
    ttl = statement.ttl;
    tags = make_tag_aliases(statement.tags);
    if (statement.columns.empty()) return yvo_e_invalid_argument;
    has_timestamp_column = std::ranges::any_of(statement.columns, [](const column_description & column) {
        return column.name == client::timestamp_column_name;
    });
    if (!has_timestamp_column) {
        table_flags = kernel::ts_table_flag_no_timestamp;
        shard_size = std::numeric_limits<std::int64_t>::max();
    }
    auto made = client::make_column_descriptions(statement.columns, prepared.errors.messages);
    if (!made) return made.error();
    columns = std::move(*made);
    return yvo_e_ok;
}

yvo_error_t create_select_request::initialize(const ast::parsed_create_table & statement, prerequest &,
                                              error_trace &)
{
    if_not_exists = statement.if_not_exists;
    table = make_alias(statement.table_name);
    shard_size = statement.shard_size;
    ttl = statement.ttl;
    tags = make_tag_aliases(statement.tags);
    source_select = &statement.select.value();
    return yvo_e_ok;
}

yvo_error_t alter_request::initialize(const ast::parsed_alter_table & statement, prerequest & prepared,
                                      error_trace &)
{
    transaction = &prepared.token;
    tables = &prepared.tables;
    auto added = client::make_column_descriptions(statement.columns_to_add, prepared.errors.messages);
    if (!added) return added.error();
    columns = std::move(*added);
    drop_columns = &statement.columns_to_drop;
    renaming_texts_.clear();
    renaming_texts_.reserve(statement.column_renamings.size());
    for (const column_renaming & renaming : statement.column_renamings)
        renaming_texts_.push_back({renaming.column_name, renaming.new_column_name});
    auto pairs = client::make_column_renamings(renaming_texts_, prepared.errors.messages);
    if (!pairs) return pairs.error();
    renamings = std::move(*pairs);
    ttl = statement.ttl;
    return yvo_e_ok;
}

std::uint8_t aggregated_result_type(aggregation_type aggregation, kernel::column_type column) noexcept
{
    using enum aggregation_type;
    constexpr std::uint8_t double_type = 0;
    constexpr std::uint8_t int64_type = 2;
    constexpr std::uint8_t timestamp_type = 3;
    switch (aggregation) {
    case first:
    case last:
    case min:
    case max:
    case arithmetic_mean:
    case quadratic_mean:
    case sum:
    case sum_of_squares:
    case spread:
    case abs_min:
    case abs_max:
    case product:
    case none:
    case sum_of_abs:
    case sum_of_abs_changes:
    case approximate_median:
    case histogram:
    case qdigest:
    case tdigest:
        return static_cast<std::uint8_t>(column);
    case harmonic_mean:
    case geometric_mean:
    case sample_variance:
    case sample_stddev:
    case population_variance:
    case population_stddev:
    case skewness:
    case kurtosis:
    case covariance:
    case correlation:
    case slope:
    case time_weighted_avg:
    case median:
        return double_type;
    case count:
    case distinct_count:
    case adjacent_count:
    case row_number:
        return int64_type;
    case first_timestamp:
    case last_timestamp:
    case min_timestamp:
    case max_timestamp:
    case abs_min_timestamp:
    case abs_max_timestamp:
        return timestamp_type;
    default:
        return 255;
    }
}

yvo_error_t create_aggregated_table_request::initialize(const ast::parsed_create_aggregated_table & statement,
                                                        prerequest & prepared, error_trace & trace)
{
    if_not_exists = statement.if_not_exists;
    table = make_alias(statement.table_name);
    auto made = client::make_column_descriptions(statement.columns, prepared.errors.messages);
    if (!made) return made.error();
    columns = std::move(*made);
    sample_size = statement.sample_size;
    // Validation keeps the watermark at or above 0; a count of seconds too
    // large for nanoseconds is refused rather than wrapped.
    constexpr std::int64_t largest_seconds =
        std::numeric_limits<std::int64_t>::max() / definition_nanoseconds_per_second;
    if (statement.watermark > largest_seconds || statement.ttl > largest_seconds || statement.ttl < 0) {
        trace.append_error("Watermark and TTL must be at most {} seconds.", largest_seconds);
        return yvo_e_invalid_query;
    }
    watermark = statement.watermark * definition_nanoseconds_per_second;
    tags = make_tag_aliases(statement.tags);
    ttl = statement.ttl * definition_nanoseconds_per_second;
    window_size = statement.window.window_size;
    hop_size = statement.window.hop_size;

    functions.clear();
    functions.reserve(statement.functions.size());
    for (const aggregated_table_function & item : statement.functions) {
        native_function native;
        (void)get_native_function(item.expression, native);
        const std::string & column_name = native.column.name;
        if (!column_name.empty() && column_name.front() == '$') continue;
        std::uint64_t position = 0;
        while (position < columns.size() && description_name(columns[position]) != column_name)
            ++position;
        const auto * plain = std::get_if<identifier>(&item.expression.base());
        const std::string_view name = !item.name.empty() ? std::string_view{item.name}
                                      : plain != nullptr ? std::string_view{plain->name}
                                                         : std::string_view{};
        // Preparation lets neither case through; a constant has no column to
        // store and a nameless item no name to store it under.
        if (position == columns.size() || name.empty()) {
            trace.append_error("Cannot store aggregated table item '{}'.", item.expression.print());
            return yvo_e_invalid_query;
        }
        const kernel::column_description & column = columns[position];
        aggregated_function record;
        record.name = name;
        record.result_type = aggregated_result_type(native.aggregation, column.type);
        record.ordinal = functions.size();
        if (record.result_type == static_cast<std::uint8_t>(kernel::column_type::symbol))
            record.symbol_table = description_symtable(column);
        record.aggregation = native.aggregation;
        record.column_position = position;
        functions.push_back(record);
    }

    boost::unordered_flat_set<std::string_view> partition{statement.window.partition_columns.begin(),
                                                          statement.window.partition_columns.end()};
    partition_positions.clear();
    for (const aggregated_function & record : functions)
        if (partition.contains(record.name)) partition_positions.push_back(record.column_position);
    return yvo_e_ok;
}

} // namespace yvo::query

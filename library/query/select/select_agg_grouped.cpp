// The aggregation policy's results poured into grouped raw results, where the
// groups of several tables meet before they become columns.

#include "language/parse/reserved.hpp"
#include "query/select/aggregation_columns.hpp"
#include "query/select/merged_symbols.hpp"
#include "query/select/select_agg_policy.hpp"
#include "records/aggregation/values_tuple_format.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace yvo::query::detail {

namespace {

// A one-value tuple in the grouped results' arena: its length, the count 1,
// the value's tag and payload.
class one_value_tuple_writer
{
  public:
    explicit one_value_tuple_writer(memory_arena & arena) : arena_{arena} {}

    aggregation::values_tuple operator()(std::int64_t value) { return fixed(2, &value, sizeof value); }
    aggregation::values_tuple operator()(double value) { return fixed(3, &value, sizeof value); }
    aggregation::values_tuple operator()(yvo::timespec value)
    {
        std::int64_t fields[2] = {value.tv_sec, value.tv_nsec};
        return fixed(5, fields, sizeof fields);
    }
    aggregation::values_tuple operator()(slice bytes)
    {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        std::uint8_t * out = start(4, sizeof size + size);
        std::memcpy(out, &size, sizeof size);
        if (size != 0) std::memcpy(out + sizeof size, bytes.data(), size);
        return last_;
    }

  private:
    aggregation::values_tuple fixed(std::uint8_t tag, const void * payload, std::uint32_t size)
    {
        std::memcpy(start(tag, size), payload, size);
        return last_;
    }

    std::uint8_t * start(std::uint8_t tag, std::uint32_t payload)
    {
        const std::uint32_t length = aggregation::values_tuple::header_size + 1 + payload;
        std::uint8_t * bytes = arena_.allocate(length);
        std::memcpy(bytes, &length, sizeof length);
        bytes[4] = 1;
        bytes[5] = tag;
        last_ = aggregation::values_tuple::view_written(bytes);
        return bytes + 6;
    }

    memory_arena & arena_;
    aggregation::values_tuple last_;
};

// The group of a key: with key columns in the statement, in their merged
// form (merged_keys.hpp), so that equal keys of several tables meet.
struct group_maker
{
    one_value_tuple_writer & write;
    const table_key_merger * merger;
    memory_arena & arena;

    raw_group operator()(const protocol::ts::aggregated_result_key<std::monostate> & key) const
    {
        return {key.timestamp, merged({})};
    }
    raw_group operator()(const protocol::ts::aggregated_result_key<aggregation::values_tuple> & key) const
    {
        return {key.timestamp, merged(key.value)};
    }
    template <typename Value>
    raw_group operator()(const protocol::ts::aggregated_result_key<Value> & key) const
    {
        return {key.timestamp, merged(write(key.value))};
    }

    aggregation::values_tuple merged(aggregation::values_tuple key) const
    {
        return merger != nullptr ? merger->merge(arena, key) : key;
    }
};

// The value kind of a column's merged results: a symbol column's are texts.
yvo_query_result_value_type_t merged_kind_of(const kernel::column_info & column) noexcept
{
    return column.type == kernel::column_type::symbol ? yvo_query_result_string : value_kind_of(column.type);
}

// The texts of a symbol column's codes; null for another column.
const symbol_code_texts * symbol_texts_of_column(const kernel::column_info & column,
                                                 const symbol_texts_by_table & texts)
{
    if (column.type != kernel::column_type::symbol || !column.symtable) return nullptr;
    const auto found = texts.find(*column.symtable);
    return found == texts.end() ? nullptr : &found->second;
}

// A key value of a symbol column at `position` of a tuple.
std::optional<std::int64_t> symbol_code_in_tuple(aggregation::values_tuple tuple, std::size_t position)
{
    if (tuple.empty() || position >= tuple.count()) return std::nullopt;
    const std::uint8_t * cursor = tuple.data() + aggregation::values_tuple::header_size;
    std::uint32_t left = tuple.length() - aggregation::values_tuple::header_size;
    for (std::size_t i = 0; i < position; ++i)
        if (!aggregation::values_tuple::check_next(cursor, left)) return std::nullopt;
    const auto value = aggregation::tuple_format::step(cursor, left);
    if (!value || value->tag != aggregation::tuple_format::tag_int64) return std::nullopt;
    return aggregation::tuple_format::load<std::int64_t>(value->payload);
}

struct key_code_collector
{
    std::size_t position;
    client::sym::code_set & codes;

    void operator()(const protocol::ts::aggregated_result_key<std::int64_t> & key) const
    {
        if (key.value != client::sym::null_code) codes.insert(key.value);
    }
    void operator()(const protocol::ts::aggregated_result_key<aggregation::values_tuple> & key) const
    {
        if (const auto code = symbol_code_in_tuple(key.value, position);
            code && *code != client::sym::null_code)
            codes.insert(*code);
    }
    template <typename Key> void operator()(const Key &) const {}
};

struct pour_target
{
    grouped_raw_results & grouped;
    const native_function & function;
    std::uint64_t function_number;
    yvo_query_result_value_type_t kind;

    void operator()(raw_group group, aggregation::partial_result result) const
    {
        const auto [at, inserted] = grouped.try_emplace(
            grouped_key{group, function_number, function.aggregation, function.column.name});
        if (!inserted) {
            at->second.merge_results(reserved::table::multitables, function.aggregation, result);
            return;
        }
        at->second.partial = std::move(result);
        at->second.aggregation = function.aggregation;
        at->second.identifier = identifier{};
        at->second.identifier.qualifier = reserved::table::multitables.name;
        at->second.identifier.qualifier_id = reserved::table::multitables.id;
        at->second.identifier.name = function.column.name;
        at->second.kind = kind;
    }
};

} // namespace

std::uint64_t select_agg_policy::estimate_transformed_grouped_results_size() const
{
    const std::lock_guard lock{mutex_};
    std::uint64_t entries = 0;
    for (const auto & [function, map] : merged_results_)
        entries += std::visit([](const auto & m) -> std::uint64_t { return m.size(); }, map);
    return (none_functions_.size() + 1) * entries;
}

void select_agg_policy::transform_grouped_results(grouped_raw_results & grouped,
                                                  const merged_key_layout & keys,
                                                  const symbol_texts_by_table & texts) const
{
    const std::lock_guard lock{mutex_};
    transform_merged_results(grouped, keys, texts);
}

void select_agg_policy::collect_symbol_codes(pending_symbol_codes & pending) const
{
    const std::lock_guard lock{mutex_};
    std::size_t position = 0;
    for (const auto & [index, name] : group_by_columns_) {
        const auto column = table_.table_columns.columns.find(name);
        const std::size_t at = position++;
        if (column == table_.table_columns.columns.end() ||
            column->second.type != kernel::column_type::symbol || !column->second.symtable)
            continue;
        auto & codes = pending[*column->second.symtable];
        for (const auto & [function, map] : merged_results_)
            std::visit(
                [&](const auto & entries) {
                    for (const auto & entry : entries)
                        key_code_collector{at, codes}(entry.first);
                },
                map);
    }
    for (const auto & [function, map] : merged_results_) {
        const auto known = functions_.find(function);
        if (known == functions_.end()) continue;
        const kernel::column_info & column = known->second.column;
        if (column.type != kernel::column_type::symbol || !column.symtable) continue;
        auto & codes = pending[*column.symtable];
        std::visit(
            [&](const auto & entries) {
                for (const auto & entry : entries)
                    add_aggregate_codes(entry.second, codes);
            },
            map);
    }
}

void select_agg_policy::declare_grouped_functions(grouped_raw_results & grouped,
                                                  const raw_group & group) const
{
    const std::lock_guard lock{mutex_};
    for (const auto & [function, info] : requested_functions_) {
        const auto known = functions_.find(function);
        if (known == functions_.end() || is_hidden_row_count(function)) continue;
        const pour_target pour{grouped, function, known->second.position,
                               merged_kind_of(known->second.column)};
        pour(group, aggregation::partial_result{});
    }
}

void select_agg_policy::declare_merged_columns(result_column_map & columns) const
{
    const std::lock_guard lock{mutex_};
    for (const auto & [function, info] : requested_functions_) {
        const auto known = functions_.find(function);
        if (known == functions_.end() || function.aggregation == aggregation_type::none ||
            is_hidden_row_count(function))
            continue;
        native_function merged{function.aggregation, identifier{}};
        merged.column.qualifier = reserved::table::multitables.name;
        merged.column.qualifier_id = reserved::table::multitables.id;
        merged.column.name = function.column.name;
        if (columns.contains(merged)) continue;
        auto made = std::make_shared<timestamped_column>(
            aggregation_result_kind(function.aggregation, merged_kind_of(known->second.column)),
            aggregation_type::none);
        made->aggregation = function.aggregation;
        columns.emplace(std::move(merged), std::move(made));
    }
}

void select_agg_policy::transform_merged_results(grouped_raw_results & grouped,
                                                 const merged_key_layout & keys,
                                                 const symbol_texts_by_table & texts) const
{
    // The table's key values, in the order of its keys' column indexes, as
    // its tuples hold them.
    std::vector<std::string_view> key_names;
    std::vector<const symbol_code_texts *> key_texts;
    for (const auto & [index, name] : group_by_columns_) {
        key_names.push_back(name);
        const auto column = table_.table_columns.columns.find(name);
        key_texts.push_back(column == table_.table_columns.columns.end()
                                ? nullptr
                                : symbol_texts_of_column(column->second, texts));
    }
    const std::optional<table_key_merger> merger =
        keys.empty() ? std::nullopt
                     : std::optional<table_key_merger>{std::in_place, keys, key_names, key_texts};
    one_value_tuple_writer writer{grouped.arena};
    const group_maker make_group{writer, merger ? &*merger : nullptr, grouped.arena};
    // The buckets the row count finds without a row (count_rows_of_groups),
    // in ascending order as the map holds them.
    std::vector<yvo::timespec> rowless;
    if (row_count_)
        if (const auto counted = merged_results_.find(*row_count_); counted != merged_results_.end())
            std::visit(
                [&](const auto & entries) {
                    for (const auto & [key, value] : entries)
                        if (aggregation::get_count(value) == 0) rowless.push_back(key.timestamp);
                },
                counted->second);
    const auto holds_rows = [&](const auto & key) {
        return !std::ranges::binary_search(rowless, key.timestamp);
    };
    for (const auto & [function, map] : merged_results_) {
        const auto known = functions_.find(function);
        if (known == functions_.end() || is_hidden_row_count(function)) continue;
        const kernel::column_info & column = known->second.column;
        const pour_target pour{grouped, function, known->second.position, merged_kind_of(column)};
        const symbol_code_texts * codes = symbol_texts_of_column(column, texts);
        std::visit(
            [&](const auto & entries) {
                for (const auto & [key, value] : entries)
                    if (holds_rows(key))
                        pour(make_group(key), codes != nullptr ? aggregate_of_texts(value, *codes) : value);
            },
            map);
    }
    if (none_functions_.empty()) return;
    const protocol::ts::aggregated_result_map * key_map = group_key_source();
    if (key_map == nullptr) return;
    for (const auto & [function, info] : none_functions_) {
        const std::optional<std::size_t> place = keys.place_of(function.column.name);
        if (!place) continue;
        const kernel::column_info & column = info.column.column;
        const kernel::column_type shown =
            column.type == kernel::column_type::symbol ? kernel::column_type::string : column.type;
        const pour_target pour{grouped, function, info.column.position, merged_kind_of(column)};
        std::visit(
            [&](const auto & entries) {
                for (const auto & [key, value] : entries) {
                    const raw_group group = make_group(key);
                    pour(group, make_point(group.key, *place, shown));
                }
            },
            *key_map);
    }
}

} // namespace yvo::query::detail

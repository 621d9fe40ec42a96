// The aggregation policy's results poured into grouped raw results, where the
// groups of several tables meet before they become columns.

#include "language/parse/reserved.hpp"
#include "query/select/aggregation_columns.hpp"
#include "query/select/select_agg_policy.hpp"

#include <cstring>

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

struct group_maker
{
    one_value_tuple_writer & write;

    raw_group operator()(const protocol::ts::aggregated_result_key<std::monostate> & key) const
    {
        return {key.timestamp, {}};
    }
    raw_group operator()(const protocol::ts::aggregated_result_key<aggregation::values_tuple> & key) const
    {
        return {key.timestamp, key.value};
    }
    template <typename Value>
    raw_group operator()(const protocol::ts::aggregated_result_key<Value> & key) const
    {
        return {key.timestamp, write(key.value)};
    }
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

template <typename Value> Value grouped_key_value(const protocol::ts::aggregated_result_key<Value> & key)
{
    return key.value;
}
inline std::monostate grouped_key_value(const protocol::ts::aggregated_result_key<std::monostate> &)
{
    return {};
}

aggregation::partial_result grouped_key_point(std::monostate, const select_agg_policy::none_function_info &)
{
    return {};
}
aggregation::partial_result grouped_key_point(slice bytes, const select_agg_policy::none_function_info & info)
{
    return make_point(bytes, info.group_by_position, info.column.column.type);
}
aggregation::partial_result grouped_key_point(aggregation::values_tuple tuple,
                                              const select_agg_policy::none_function_info & info)
{
    return make_point(tuple, info.group_by_position, info.column.column.type);
}
template <typename T>
aggregation::partial_result grouped_key_point(T value, const select_agg_policy::none_function_info &)
{
    return yvo::data_point<T>{yvo::timespec::null(), value, 1};
}

} // namespace

std::uint64_t select_agg_policy::estimate_transformed_grouped_results_size() const
{
    const std::lock_guard lock{mutex_};
    std::uint64_t entries = 0;
    for (const auto & [function, map] : merged_results_)
        entries += std::visit([](const auto & m) -> std::uint64_t { return m.size(); }, map);
    return (none_functions_.size() + 1) * entries;
}

void select_agg_policy::transform_grouped_results(grouped_raw_results & grouped) const
{
    const std::lock_guard lock{mutex_};
    transform_merged_results(grouped);
}

void select_agg_policy::declare_grouped_functions(grouped_raw_results & grouped,
                                                  const raw_group & group) const
{
    const std::lock_guard lock{mutex_};
    for (const auto & [function, info] : requested_functions_) {
        const auto known = functions_.find(function);
        if (known == functions_.end()) continue;
        const pour_target pour{grouped, function, known->second.position,
                               value_kind_of(known->second.column.type)};
        pour(group, aggregation::partial_result{});
    }
}

void select_agg_policy::declare_merged_columns(result_column_map & columns) const
{
    const std::lock_guard lock{mutex_};
    for (const auto & [function, info] : requested_functions_) {
        const auto known = functions_.find(function);
        if (known == functions_.end() || function.aggregation == aggregation_type::none) continue;
        native_function merged{function.aggregation, identifier{}};
        merged.column.qualifier = reserved::table::multitables.name;
        merged.column.qualifier_id = reserved::table::multitables.id;
        merged.column.name = function.column.name;
        if (columns.contains(merged)) continue;
        auto made = std::make_shared<timestamped_column>(
            aggregation_result_kind(function.aggregation, value_kind_of(known->second.column.type)),
            aggregation_type::none);
        made->aggregation = function.aggregation;
        columns.emplace(std::move(merged), std::move(made));
    }
}

void select_agg_policy::transform_merged_results(grouped_raw_results & grouped) const
{
    one_value_tuple_writer writer{grouped.arena};
    const group_maker make_group{writer};
    for (const auto & [function, map] : merged_results_) {
        const auto known = functions_.find(function);
        if (known == functions_.end()) continue;
        const pour_target pour{grouped, function, known->second.position,
                               value_kind_of(known->second.column.type)};
        std::visit(
            [&](const auto & entries) {
                for (const auto & [key, value] : entries)
                    pour(make_group(key), value);
            },
            map);
    }
    if (none_functions_.empty()) return;
    const protocol::ts::aggregated_result_map * keys = group_key_source();
    if (keys == nullptr) return;
    for (const auto & [function, info] : none_functions_) {
        const pour_target pour{grouped, function, info.column.position,
                               value_kind_of(info.column.column.type)};
        std::visit(
            [&](const auto & entries) {
                for (const auto & [key, value] : entries)
                    pour(make_group(key), grouped_key_point(grouped_key_value(key), info));
            },
            *keys);
    }
}

} // namespace yvo::query::detail

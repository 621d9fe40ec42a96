#include "query/find/populate_find.hpp"

#include "query/find/entry_value_reads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace yvo::query {

namespace {

// Inserts `value` unless an equal one is there; the set stays ascending.
template <typename T> void insert_distinct(std::vector<T> & values, T value)
{
    const auto at = std::lower_bound(values.begin(), values.end(), value, ordered_set<T>::less_than);
    if (at == values.end() || ordered_set<T>::less_than(value, *at)) values.insert(at, std::move(value));
}

template <typename T>
tl::expected<conditional_expression, yvo_error_t> collect_values(std::span<const yvo_operation_t> operations,
                                                                 T (*read)(const yvo_operation_t &))
{
    std::vector<T> values;
    for (const auto & operation : operations) {
        if (operation.error != yvo_e_ok) return tl::unexpected{operation.error};
        insert_distinct(values, read(operation));
    }
    return conditional_expression{condition_set<T>{ordered_set<T>{std::move(values)}}};
}

std::int64_t read_integer(const yvo_operation_t & operation)
{
    return operation.int_get.value;
}
double read_double(const yvo_operation_t & operation)
{
    return operation.double_get.value;
}
timespec read_timestamp(const yvo_operation_t & operation)
{
    return {operation.timestamp_get.value.tv_sec, operation.timestamp_get.value.tv_nsec};
}
std::string read_content(const yvo_operation_t & operation)
{
    // Blob and string reads share the record's layout.
    const auto & get = operation.blob_get;
    if (get.content == nullptr) return {};
    return std::string{static_cast<const char *>(get.content), static_cast<std::size_t>(get.content_size)};
}

} // namespace

tl::expected<conditional_expression, yvo_error_t>
populate_find(const find_request & request, const std::vector<kernel::search_result> & entries,
              client::node_client_base & client, prerequest & prepared)
{
    entry_value_reads reads{client};
    std::optional<yvo_operation_type_t> kind;
    for (const auto & entry : entries) {
        const auto read = read_operation_for(entry.type);
        if (!read) continue;
        if (kind && *kind != *read) {
            prepared.errors.append_error(
                fmt::format("Got incompatible types in FIND request '{}'.", to_string(request)));
            return tl::unexpected{yvo_e_incompatible_type};
        }
        kind = read;
        reads.add(*read, found_alias(entry));
    }
    if (reads.empty()) return conditional_expression{condition_set<double>{ordered_set<double>{}}};
    if (const yvo_error_t code = reads.run(prepared); code != yvo_e_ok) return tl::unexpected{code};
    const auto operations = reads.operations();
    switch (*kind) {
    case yvo_op_int_get:
        return collect_values(operations, &read_integer);
    case yvo_op_double_get:
        return collect_values(operations, &read_double);
    case yvo_op_timestamp_get:
        return collect_values(operations, &read_timestamp);
    default:
        return collect_values(operations, &read_content);
    }
}

} // namespace yvo::query

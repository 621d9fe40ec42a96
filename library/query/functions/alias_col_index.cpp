#include "query/functions/alias_col_index.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression.hpp"
#include "language/parse/parse_timespec.hpp"
#include "query/functions/real_number_prefix.hpp"
#include "query/prepare/column_types.hpp"
#include "records/aggregation/null_values.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace yvo::query {

std::string lookup_key_text(std::int64_t value)
{
    return fmt::format("{}", value);
}

std::string lookup_key_text(double value)
{
    return fmt::format("{}", value);
}

std::string lookup_key_text(const yvo::timespec & value)
{
    return fmt::format("{}.{}", value.tv_sec, value.tv_nsec);
}

std::string lookup_key_text(const shared_buffer & value)
{
    if (!value || value->empty()) return {};
    return {reinterpret_cast<const char *>(value->data()), value->size()};
}

alias_col_index::alias_col_index(const timestamped_column & key)
{
    positions.max_load_factor(1.0f);
    std::visit(
        [this](const auto & storage) {
            using value_type = typename std::decay_t<decltype(storage)>::value_type;
            if constexpr (requires(const value_type & v) { lookup_key_text(v); }) {
                rows.reserve(storage.size());
                for (const auto & value : storage.values)
                    insert(lookup_key_text(value));
            }
        },
        key.storage);
}

void alias_col_index::insert(std::string && text)
{
    if (text.empty()) {
        rows.push_back(empty_index);
        return;
    }
    const auto [at, added] = positions.try_emplace(text, empty_index);
    if (added) {
        at->second = aliases.size();
        aliases.push_back(std::move(text));
    }
    rows.push_back(at->second);
}

namespace {

// What one fetched entry gives: a value, nothing (a null row without a
// message), or the message of a value that does not convert.
template <typename T> struct converted
{
    std::optional<T> value;
    std::string failure;
};

constexpr int double_entry = 10;
constexpr int timestamp_entry = 11;

std::string_view content_of(const yvo_operation_get_entry_t & entry) noexcept
{
    if (entry.content == nullptr) return {};
    return {static_cast<const char *>(entry.content), static_cast<std::size_t>(entry.content_size)};
}

yvo::timespec time_of(const yvo_timespec_t & value) noexcept
{
    return {value.tv_sec, value.tv_nsec};
}

template <typename T> converted<T> failed_bytes(std::string_view bytes, kernel::column_type type)
{
    return {std::nullopt,
            fmt::format("Invalid lookup conversion: '{}' as {}", bytes, column_type_label(type))};
}

template <typename T, typename Value> converted<T> failed_value(const Value & value, kernel::column_type type)
{
    return {std::nullopt, fmt::format("Invalid lookup conversion: {} as {}", value, column_type_label(type))};
}

converted<std::int64_t> convert_entry(const yvo_operation_get_entry_t & entry, kernel::column_type type,
                                      std::int64_t *)
{
    switch (static_cast<int>(entry.entry_type)) {
    case yvo_entry_integer:
        return {entry.int_value, {}};
    case double_entry: {
        // Only a whole number that an int64 holds converts.
        const double value = entry.double_value;
        if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return {static_cast<std::int64_t>(value), {}};
        return failed_value<std::int64_t>(value, type);
    }
    case timestamp_entry:
        return failed_value<std::int64_t>(lookup_key_text(time_of(entry.timestamp_value)), type);
    case yvo_entry_uninitialized:
        return {};
    default: {
        const auto bytes = content_of(entry);
        if (const auto value = parse_unsigned_decimal_prefix(bytes)) return {*value, {}};
        return failed_bytes<std::int64_t>(bytes, type);
    }
    }
}

converted<double> convert_entry(const yvo_operation_get_entry_t & entry, kernel::column_type type, double *)
{
    switch (static_cast<int>(entry.entry_type)) {
    case yvo_entry_integer:
        return {static_cast<double>(entry.int_value), {}};
    case double_entry:
        return {entry.double_value, {}};
    case timestamp_entry:
        return failed_value<double>(lookup_key_text(time_of(entry.timestamp_value)), type);
    case yvo_entry_uninitialized:
        return {};
    default: {
        const auto bytes = content_of(entry);
        if (const auto value = parse_real_number_prefix(bytes)) return {*value, {}};
        return failed_bytes<double>(bytes, type);
    }
    }
}

converted<yvo::timespec> convert_entry(const yvo_operation_get_entry_t & entry, kernel::column_type type,
                                       yvo::timespec *)
{
    switch (static_cast<int>(entry.entry_type)) {
    case yvo_entry_integer:
        return failed_value<yvo::timespec>(entry.int_value, type);
    case double_entry:
        return failed_value<yvo::timespec>(entry.double_value, type);
    case timestamp_entry:
        return {time_of(entry.timestamp_value), {}};
    case yvo_entry_uninitialized:
        return {};
    default: {
        const auto bytes = content_of(entry);
        if (const auto value = parse_timespec(bytes)) return {*value, {}};
        return failed_bytes<yvo::timespec>(bytes, type);
    }
    }
}

converted<shared_buffer> convert_entry(const yvo_operation_get_entry_t & entry, kernel::column_type,
                                       shared_buffer *)
{
    const auto bytes_of = [](const std::string & text) {
        return converted<shared_buffer>{make_shared_buffer(slice{std::string_view{text}}), {}};
    };
    switch (static_cast<int>(entry.entry_type)) {
    case yvo_entry_integer:
        return bytes_of(lookup_key_text(entry.int_value));
    case double_entry:
        return bytes_of(lookup_key_text(entry.double_value));
    case timestamp_entry:
        return bytes_of(lookup_key_text(time_of(entry.timestamp_value)));
    case yvo_entry_uninitialized:
        return {};
    default:
        return {make_shared_buffer(slice{content_of(entry)}), {}};
    }
}

template <typename T> T null_for(const shared_buffer & empty)
{
    if constexpr (std::is_same_v<T, shared_buffer>)
        return empty;
    else
        return aggregation::null_value<T>();
}

yvo_query_result_value_type_t kind_for(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return yvo_query_result_double;
    case kernel::column_type::blob:
        return yvo_query_result_blob;
    case kernel::column_type::int64:
        return yvo_query_result_int64;
    case kernel::column_type::timestamp:
        return yvo_query_result_timestamp;
    case kernel::column_type::string:
    case kernel::column_type::symbol:
        return yvo_query_result_string;
    }
    return yvo_query_result_none;
}

} // namespace

std::pair<yvo_error_t, std::shared_ptr<timestamped_column>>
alias_col_index::convert_results(error_trace & trace, kernel::column_type type,
                                 const timestamped_column & keys,
                                 const std::vector<yvo_operation_t> & operations) const
{
    auto column = std::make_shared<timestamped_column>(kind_for(type), aggregation_type::none);
    const auto & times = std::visit(
        [](const auto & s) -> const auto & { return s.timestamps; }, keys.storage);
    // Null buffer rows all share one empty buffer.
    const shared_buffer empty = make_shared_buffer(slice{});
    bool reported = false;
    std::visit(
        [&](auto & storage) {
            using value_type = typename std::decay_t<decltype(storage)>::value_type;
            if constexpr (requires(value_type * tag) {
                              convert_entry(yvo_operation_get_entry_t{}, type, tag);
                          }) {
                storage.reserve(rows.size());
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    value_type value = null_for<value_type>(empty);
                    const std::size_t at = rows[i];
                    if (at != empty_index && at < operations.size() &&
                        !client::is_failure(operations[at].error)) {
                        auto outcome =
                            convert_entry(operations[at].get_entry, type, static_cast<value_type *>(nullptr));
                        if (outcome.value) {
                            value = std::move(*outcome.value);
                        } else if (!outcome.failure.empty() && !reported) {
                            trace.append_error(outcome.failure);
                            reported = true;
                        }
                    }
                    storage.push_back(i < times.size() ? times[i] : yvo::timespec::null(), std::move(value));
                }
            }
        },
        column->storage);
    column->stable_sort();
    return {yvo_e_ok, std::move(column)};
}

} // namespace yvo::query

#include "query/executors/execute_insert.hpp"

#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "language/grammar/quoted_time_hint.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/import_cells.hpp"
#include "query/executors/import_row_times.hpp"
#include "query/executors/insert_value_refusal.hpp"
#include "query/executors/transactional_push.hpp"
#include "query_results/expressions/evaluate.hpp"
#include "records/tables/push_nulls.hpp"
#include "time/time_text.hpp"

#include <fmt/format.h>

#include <bit>
#include <limits>

namespace yvo::query {

namespace {

// The value of one VALUES expression; none when it does not evaluate to a
// value a row can hold.
std::optional<point_value> to_point(const conditional_expression & expression)
{
    const column_value_map no_columns;
    auto evaluated = evaluate(expression, {}, no_columns);
    if (!evaluated) return std::nullopt;
    return std::visit(
        [](auto & value) -> std::optional<point_value> {
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, null_value>)
                return point_value{};
            else if constexpr (std::is_same_v<T, bool>)
                return point_value{std::int64_t{value ? 1 : 0}};
            // The smallest int64 is how an int64 is NULL: a value that comes
            // out equal to it is NULL in a column of any type, not a number.
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return value == std::numeric_limits<std::int64_t>::min() ? point_value{} : point_value{value};
            else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, timespec>)
                return point_value{value};
            else if constexpr (std::is_same_v<T, std::string>)
                return point_value{std::move(value)};
            else if constexpr (std::is_same_v<T, string_reference>)
                return value.value == nullptr ? std::nullopt : std::optional<point_value>{*value.value};
            else
                return std::nullopt;
        },
        *evaluated);
}

std::int64_t days_before_year(std::int64_t year) noexcept
{
    const std::int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400 - 719'162;
}

// The kind of a VALUES value, and the value as a statement writes it.
std::string describe_value(const point_value & value)
{
    return std::visit(
        [](const auto & v) -> std::string {
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return fmt::format("the string '{}'", v);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return fmt::format("the integer {}", v);
            else if constexpr (std::is_same_v<T, double>)
                return fmt::format("the double {}", v);
            else if constexpr (std::is_same_v<T, timespec>)
                return "a time stamp";
            else
                return "the value";
        },
        value);
}

// A value that is no time, bound for a time. The language reads a time from
// quotes only in its SQL form, so a quoted date or ISO text arrives here as a
// string: it stays refused (a string is never stored as a time), with the
// lines that tell how a time is written. A number is read as a time only as
// a year; a count since the epoch is refused with the time it would be.
yvo_error_t refuse_insert_time(error_trace & trace, std::string_view column, const point_value & value)
{
    if (const auto * text = std::get_if<std::string>(&value)) {
        trace.append_error("Cannot store the string '{}' in the timestamp column '{}'.", *text, column);
        trace.append_error(grammar::quoted_time_hint);
        return yvo_e_incompatible_type;
    }
    if (!std::holds_alternative<std::int64_t>(value) && !std::holds_alternative<double>(value))
        return yvo_e_incompatible_type;
    trace.append_error("Cannot store {} in the timestamp column '{}'.", describe_value(value), column);
    // 0001-01-01 to 9999-12-31, as seconds since the epoch.
    constexpr std::int64_t first_second = -62'135'596'800;
    constexpr std::int64_t last_second = 253'402'300'799;
    const auto * count = std::get_if<std::int64_t>(&value);
    if (count != nullptr && *count >= first_second && *count <= last_second)
        trace.append_error(
            "A time is written as a date and a time of day: read as seconds since the epoch, {} "
            "is {}, and VALUES takes it written so. A number alone is a time only as a year "
            "(1000 to 9999).",
            *count, util::to_iso_extended_string_utc(*count));
    else
        trace.append_error(
            "A time is written as a date and a time of day, as in 2024-06-02T00:00:00; a number "
            "alone is a time only as a year (1000 to 9999).");
    return yvo_e_incompatible_type;
}

} // namespace

std::optional<yvo::timespec> insert_timestamp(const point_value & value) noexcept
{
    if (const auto * time = std::get_if<timespec>(&value)) return *time;
    const auto * year = std::get_if<std::int64_t>(&value);
    if (year == nullptr || *year < 1000 || *year > 9999) return std::nullopt;
    return yvo::timespec{days_before_year(*year) * 86'400, 0};
}

yvo_error_t execute_insert::execute()
{
    if (request_.columns.empty()) {
        results_.errors.append_error("At least one column must be specified (apart from {}).",
                                     reserved::identifier::timestamp.name);
        return yvo_e_invalid_query;
    }
    if (request_.column_types.size() != request_.columns.size()) {
        results_.errors.append_error(
            "Number of column types ({}) differ from number of column descriptions ({}).",
            request_.column_types.size(), request_.columns.size());
        return yvo_e_invalid_argument;
    }
    // A table with a time index needs each row's time: there is no value to
    // read without a "$timestamp" column.
    if (request_.timestamped && request_.timestamp_position == no_position) {
        results_.errors.append_error("Missing required {} column.", reserved::identifier::timestamp.name);
        return yvo_e_invalid_query;
    }
    if (request_.rows == nullptr || request_.rows->empty()) return yvo_e_ok;
    if (init_columns() != yvo_e_ok) return yvo_e_internal_local;
    if (const yvo_error_t code = process_rows(); client::is_failure(code)) return code;

    const std::size_t row_count = request_.timestamped ? timestamps_.size() : request_.rows->size();
    return push_table_transactionally(
        client_, request_.columns.front().table,
        {row_count, columns_.size(), request_.timestamped ? timestamps_.data() : nullptr, columns_.data()},
        results_.errors);
}

yvo_error_t execute_insert::init_columns()
{
    const std::size_t rows = request_.rows->size();
    columns_.assign(request_.column_types.size(), yvo_exp_batch_push_column_t{});
    timestamps_.reserve(rows);
    buffers_.reserve(request_.column_types.size());
    for (std::size_t k = 0; k < request_.column_types.size(); ++k) {
        const auto type = static_cast<yvo_ts_column_type_t>(request_.column_types[k]);
        columns_[k].name = request_.columns[k].column;
        auto buffer = make_send_buffer(type);
        if (!buffer) {
            columns_[k].data_type = yvo_ts_column_uninitialized;
            return yvo_e_internal_local;
        }
        // Symbol columns are pushed as strings; the push finds their codes.
        columns_[k].data_type = type == yvo_ts_column_symbol ? yvo_ts_column_string : type;
        std::visit([&](auto & values) { values.reserve(rows); }, *buffer);
        buffers_.push_back(std::move(*buffer));
    }
    return yvo_e_ok;
}

yvo_error_t execute_insert::store_value(std::size_t column, const point_value & value)
{
    const bool is_null = value.index() == 0;
    switch (buffers_[column].index()) {
    case 0: { // int64: a double is never narrowed
        auto & values = std::get<0>(buffers_[column]);
        if (is_null)
            values.push_back(push_int64_null);
        else if (const auto * v = std::get_if<std::int64_t>(&value))
            values.push_back(*v);
        else
            return yvo_e_incompatible_type;
        return yvo_e_ok;
    }
    case 1: { // double
        auto & values = std::get<1>(buffers_[column]);
        if (is_null)
            values.push_back(push_double_null());
        else if (const auto * d = std::get_if<double>(&value))
            values.push_back(*d);
        else if (const auto * i = std::get_if<std::int64_t>(&value))
            values.push_back(push_double_of(*i));
        else
            return yvo_e_incompatible_type;
        return yvo_e_ok;
    }
    case 2: { // timestamp
        auto & values = std::get<2>(buffers_[column]);
        if (is_null) {
            values.push_back(push_timestamp_null);
            return yvo_e_ok;
        }
        const auto time = insert_timestamp(value);
        if (!time) return refuse_insert_time(results_.errors, columns_[column].name, value);
        values.push_back({time->tv_sec, time->tv_nsec});
        return yvo_e_ok;
    }
    case 3:   // string
    case 4: { // blob
        const std::byte * kept = nullptr;
        std::size_t size = 0;
        if (!is_null) {
            const auto * text = std::get_if<std::string>(&value);
            if (text == nullptr) return yvo_e_incompatible_type;
            kept = owned_.add_blob(std::as_bytes(std::span{text->data(), text->size()}));
            size = kept == nullptr ? 0 : text->size();
        }
        if (buffers_[column].index() == 3)
            std::get<3>(buffers_[column]).push_back({reinterpret_cast<const char *>(kept), size});
        else
            std::get<4>(buffers_[column]).push_back({kept, size});
        return yvo_e_ok;
    }
    default:
        return yvo_e_internal_local;
    }
}

yvo_error_t execute_insert::process_rows()
{
    std::size_t row_number = 0;
    for (const ast::value_row & row : *request_.rows) {
        ++row_number;
        if (request_.timestamped) {
            if (request_.timestamp_position >= row.size()) return yvo_e_invalid_argument;
            const auto value = to_point(row[request_.timestamp_position]);
            if (!value)
                return refuse_uncomputed_value(results_.errors, row_number,
                                               reserved::identifier::timestamp.name,
                                               row[request_.timestamp_position]);
            const auto time = insert_timestamp(*value);
            if (!time)
                return refuse_insert_time(results_.errors, reserved::identifier::timestamp.name, *value);
            // Said in the statement's own terms, as IMPORT says it, rather
            // than in those of the push record it would reach.
            const yvo_timespec_t row_time{time->tv_sec, time->tv_nsec};
            if (auto refused = refused_row_time(row_time)) {
                results_.errors.append_error("[row {}] {}.", timestamps_.size() + 1, *refused);
                return yvo_e_invalid_argument;
            }
            timestamps_.push_back(row_time);
        }
        std::size_t k = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i == request_.timestamp_position || i == request_.table_position) continue;
            if (k >= buffers_.size()) return yvo_e_internal_local;
            const auto value = to_point(row[i]);
            if (!value) return refuse_uncomputed_value(results_.errors, row_number, columns_[k].name, row[i]);
            if (const yvo_error_t code = store_value(k, *value); code != yvo_e_ok) {
                // A time column says it in its own words (refuse_insert_time).
                if (code == yvo_e_incompatible_type && buffers_[k].index() != 2)
                    results_.errors.append_error(
                        "Cannot store {} in the {} column '{}'.", describe_value(*value),
                        column_type_name(static_cast<yvo_ts_column_type_t>(request_.column_types[k])),
                        columns_[k].name);
                return code;
            }
            ++k;
        }
    }
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        if (columns_[k].data_type == yvo_ts_column_uninitialized) return yvo_e_internal_local;
        columns_[k].data =
            std::visit([](const auto & values) -> const void * { return values.data(); }, buffers_[k]);
    }
    return yvo_e_ok;
}

} // namespace yvo::query

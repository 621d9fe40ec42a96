#pragma once

// The value of every node of the row evaluator: one value, a list it owns, a
// column it borrows from the caller, or a row selection. The order of the
// alternatives is the kind number every table of the evaluator uses.

#include "language/conditions/conditional_expression.hpp"
#include "language/conditions/variable_replacements.hpp"
#include "query_results/expressions/raw_timeseries_bitmap.hpp"
#include "records/tables/ts_column_index.hpp"
#include "time/timespec.hpp"
#include "util/buffer.hpp"
#include "util/integer_hasher.hpp"
#include "util/slice.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace yvo::query {

struct string_reference
{
    const std::string * value{nullptr};
};
struct regex_reference
{
    const regex * value{nullptr};
};
struct find_reference
{
    const find_request * value{nullptr};
};

using blob_value = std::shared_ptr<const yvo::buffer>;

using evaluator_value =
    std::variant<column_condition_type, null_value, bool, std::int64_t, double, timespec, std::string,
                 string_reference, regex_reference, find_reference, std::vector<std::int64_t>,
                 std::vector<double>, std::vector<timespec>, std::vector<std::string>,
                 std::span<const double>, std::span<const std::int64_t>, std::span<const timespec>,
                 std::span<const slice>, std::span<const bool>, std::span<const std::string>,
                 std::span<const blob_value>>;

enum class value_kind : std::uint8_t
{
    row_selection,
    null,
    boolean,
    int64,
    float64,
    timestamp,
    string,
    string_reference,
    regex_reference,
    find_reference,
    int64_list,
    double_list,
    timestamp_list,
    string_list,
    double_column,
    int64_column,
    timestamp_column,
    symbol_column,
    bool_column,
    string_column,
    blob_column,
};

inline constexpr std::size_t value_kind_count = 21;
static_assert(std::variant_size_v<evaluator_value> == value_kind_count);

inline value_kind kind_of(const evaluator_value & value) noexcept
{
    return static_cast<value_kind>(value.index());
}

// The NULL markers of column values.
inline constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
inline constexpr bool is_null_int64(std::int64_t v) noexcept
{
    return v == int64_null;
}

using column_value_map = std::unordered_map<kernel::ts_column_index, evaluator_value, tools::integer_hasher>;

} // namespace yvo::query

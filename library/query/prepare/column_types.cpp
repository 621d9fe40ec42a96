#include "query/prepare/column_types.hpp"

#include <cstdint>

namespace yvo::query {

bool column_type_accepts(kernel::column_type type, aggregation_type applied) noexcept
{
    using enum aggregation_type;
    switch (static_cast<std::uint8_t>(type)) {
    case 0:
    case 2:
        return true;
    case 3:
        switch (applied) {
        case none:
        case first:
        case last:
        case min:
        case max:
        case count:
        case abs_min:
        case abs_max:
        case distinct_count:
        case adjacent_count:
        case array_accum:
        case row_number:
        case histogram:
        case first_timestamp:
        case last_timestamp:
        case min_timestamp:
        case max_timestamp:
        case abs_min_timestamp:
        case abs_max_timestamp:
            return true;
        default:
            return false;
        }
    case 1:
    case 4:
    case 5:
        switch (applied) {
        case none:
        case first:
        case last:
        case count:
        case distinct_count:
        case adjacent_count:
        case array_accum:
        case row_number:
        case histogram:
        case first_timestamp:
        case last_timestamp:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool column_types_meet(kernel::column_type a, kernel::column_type b) noexcept
{
    const auto is_text = [](kernel::column_type type) {
        return type == kernel::column_type::string || type == kernel::column_type::symbol ||
               type == kernel::column_type::blob;
    };
    return a == b || (is_text(a) && is_text(b));
}

std::string column_type_label(kernel::column_type type)
{
    switch (static_cast<std::uint8_t>(type)) {
    case 0:
        return "DOUBLE";
    case 1:
        return "BLOB";
    case 2:
        return "INT64";
    case 3:
        return "TIMESTAMP";
    case 4:
        return "STRING";
    case 5:
        return "SYMBOL";
    case 6:
        return "UNKNOWN";
    case 255:
        return "UNINITIALIZED";
    default:
        return std::to_string(static_cast<int>(type));
    }
}

} // namespace yvo::query

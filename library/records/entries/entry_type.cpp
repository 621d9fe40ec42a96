#include "records/entries/entry_type.hpp"

#include <ostream>

namespace yvo::kernel {

std::string_view printed_name(entry_type type) noexcept
{
    switch (type) {
    case entry_type::blob:
        return "blob";
    case entry_type::integer:
        return "integer";
    case entry_type::hset:
        return "hset";
    case entry_type::hset_leaf:
        return "hset leaf (internal)";
    case entry_type::tag:
        return "tag";
    case entry_type::tag_leaf:
        return "tag leaf (internal)";
    case entry_type::deque:
        return "deque";
    case entry_type::deque_leaf:
        return "deque leaf (internal)";
    case entry_type::double_:
        return "double";
    case entry_type::timestamp:
        return "timestamp";
    case entry_type::string:
        return "string";
    case entry_type::stream:
        return "stream";
    case entry_type::ts:
        return "timeseries";
    case entry_type::double_column:
        return "double column (internal)";
    case entry_type::blob_column:
        return "blob column (internal)";
    case entry_type::int64_column:
        return "int64 column (internal)";
    case entry_type::timestamp_column:
        return "timestamp column (internal)";
    case entry_type::string_column:
        return "string column (internal)";
    case entry_type::double_column_index:
        return "double column index (internal)";
    case entry_type::blob_column_index:
        return "blob column index (internal)";
    case entry_type::int64_column_index:
        return "int64 column index (internal)";
    case entry_type::timestamp_column_index:
        return "timestamp column index (internal)";
    case entry_type::string_column_index:
        return "string column index (internal)";
    case entry_type::directory:
        return "directory (internal)";
    case entry_type::undefined:
        return "undefined";
    }
    return "unknown";
}

std::ostream & operator<<(std::ostream & out, entry_type type)
{
    return out << printed_name(type);
}

} // namespace yvo::kernel

#pragma once

// The $as_tables pseudo-table asks no node: its values were gathered before
// execution, and its requested columns are copied from them, one point per
// value.

#include "query/prepare/table_info.hpp"
#include "time/timespec.hpp"

#include <boost/container/flat_map.hpp>
#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

struct intermediate_results;

struct as_tables_source
{
    struct blobs
    {
        std::vector<std::string> values;
    };
    // Kinds 0 to 4: int64, double, string, blob, timestamp.
    using value_vector = std::variant<std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>, blobs,
                                      std::vector<yvo::timespec>>;

    // Every row's time when there is no "$timestamp" column.
    yvo::timespec reference{};
    boost::container::flat_map<std::string, value_vector> columns;
};

// Fills a column per requested plain column that the source holds (a column
// the results already hold receives the values). Refuses, with its message
// in the results: a "$timestamp" of another kind (incompatible type), a
// vector whose length differs from "$timestamp"'s (invalid argument: checked
// before anything is filled), an aggregation (not implemented; columns filled
// before stay), and a column type beyond symbol (internal). A declared type
// that the values do not fit throws std::bad_variant_access.
yvo_error_t resolve_as_tables(intermediate_results & results, const table_info::function_map & requested,
                              const as_tables_source & source);

} // namespace yvo::query

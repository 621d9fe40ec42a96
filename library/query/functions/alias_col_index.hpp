#pragma once

// A LOOKUP key column as the distinct entry names it asks for: each row's
// key text, each text once in the order first met, and per row where its
// text stands (or empty_index for a row without text). Then the fetched
// entries of those names converted into the column the LOOKUP asks for.

#include "query/statement/error_trace.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "records/tables/column_type.hpp"
#include "util/string_hasher.hpp"

#include <yvo/error.h>
#include <yvo/operation.h>

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yvo::query {

class alias_col_index
{
  public:
    static constexpr std::size_t empty_index = std::numeric_limits<std::size_t>::max();

    explicit alias_col_index(const timestamped_column & key);

    void insert(std::string && text);

    // One point per key row at the row's time, sorted by time: the row's
    // entry converted to `type`, or null. The first value of the call that
    // does not convert is reported in the trace; the code is always 0.
    std::pair<yvo_error_t, std::shared_ptr<timestamped_column>>
    convert_results(error_trace & trace, kernel::column_type type, const timestamped_column & keys,
                    const std::vector<yvo_operation_t> & operations) const;

    std::vector<std::size_t, tbb::scalable_allocator<std::size_t>> rows;
    std::unordered_map<std::string, std::size_t, tools::string_hasher, tools::string_equal_to,
                       tbb::scalable_allocator<std::pair<const std::string, std::size_t>>>
        positions;
    std::vector<std::string, tbb::scalable_allocator<std::string>> aliases;
};

// The text of one key value: int64 and double as their shortest decimal
// ("nan" for NaN), timestamps as "<seconds>.<nanoseconds>", strings and blobs
// as their bytes.
std::string lookup_key_text(std::int64_t value);
std::string lookup_key_text(double value);
std::string lookup_key_text(const yvo::timespec & value);
std::string lookup_key_text(const shared_buffer & value);

} // namespace yvo::query

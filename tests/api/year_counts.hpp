#pragma once

// The rows of table "t" in 1970 counted two ways: by a SELECT and by the
// bulk reader.

#include <yvo/yvo.h>

#include <cstdint>
#include <optional>

namespace yvo::api::test_support {

// The rows of "t" in 1970, by the count of a SELECT; nothing when the read
// failed.
inline std::optional<std::uint64_t> selected_count(yvo_handle_t handle)
{
    yvo_query_result_t * result = nullptr;
    const auto code = yvo_query(handle, "SELECT count(n) FROM t IN RANGE(1970-01-01, +1y)", &result);
    std::optional<std::uint64_t> count;
    if (code == yvo_e_ok && result != nullptr && result->row_count == 1 && result->column_count == 1)
        count = result->rows[0][0].payload[0];
    if (result != nullptr) yvo_release(handle, result);
    return count;
}

// The same by the rows a bulk reader gives.
inline std::optional<std::uint64_t> read_count(yvo_handle_t handle)
{
    const yvo_ts_range_t year{{0, 0}, {365 * 86'400, 0}};
    const yvo_bulk_reader_table_t table{"t", &year, 1};
    const char * wanted[] = {"n"};
    yvo_bulk_reader_t reader = nullptr;
    if (yvo_bulk_reader_fetch(handle, wanted, 1, &table, 1, &reader) != yvo_e_ok) return std::nullopt;
    std::optional<std::uint64_t> count = 0;
    for (;;) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        const auto code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (code == yvo_e_iterator_end) break;
        if (code != yvo_e_ok) {
            count.reset();
            break;
        }
        *count += data->row_count;
        yvo_release(handle, data);
    }
    yvo_release(handle, reader);
    return count;
}

} // namespace yvo::api::test_support

#pragma once

// Rows read back through the flat interface, every way it offers, in one
// form: a row time and each cell as text, so that what a test pushed can be
// compared with what each reader gives. A cell's text: doubles by their bit
// pattern ("nan" for any NaN), integers in decimal, timestamps as
// "seconds.nanoseconds" ("null" for the null timestamp), byte values as
// their bytes (a null value is empty). The readers' nulls (NaN, INT64_MIN,
// the null timestamp, empty bytes; Arrow's validity bits) read the same.

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace yvo::api::test_support {

struct read_row
{
    yvo_timespec_t time{};
    std::vector<std::string> cells;

    friend bool operator==(const read_row & a, const read_row & b)
    {
        return a.time.tv_sec == b.time.tv_sec && a.time.tv_nsec == b.time.tv_nsec && a.cells == b.cells;
    }
};

inline std::ostream & operator<<(std::ostream & out, const read_row & row)
{
    out << row.time.tv_sec << "." << row.time.tv_nsec << " [";
    for (const auto & cell : row.cells)
        out << "'" << cell << "' ";
    return out << "]";
}

inline std::string double_text(double value)
{
    if (std::isnan(value)) return "nan";
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

inline std::string time_text(const yvo_timespec_t & t)
{
    constexpr auto null = std::numeric_limits<std::int64_t>::min();
    if (t.tv_sec == null && t.tv_nsec == null) return "null";
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

inline std::string bytes_text(const void * data, std::size_t size)
{
    return data == nullptr ? std::string{} : std::string{static_cast<const char *>(data), size};
}

// The text of row `r` of a pushed or read column.
inline std::string cell_text(yvo_ts_column_type_t type, const void * data, std::size_t r)
{
    switch (type) {
    case yvo_ts_column_double:
        return double_text(static_cast<const double *>(data)[r]);
    case yvo_ts_column_int64:
        return std::to_string(static_cast<const std::int64_t *>(data)[r]);
    case yvo_ts_column_timestamp:
        return time_text(static_cast<const yvo_timespec_t *>(data)[r]);
    case yvo_ts_column_blob: {
        const auto & blob = static_cast<const yvo_blob_t *>(data)[r];
        return bytes_text(blob.content, blob.content_length);
    }
    default: {
        const auto & text = static_cast<const yvo_string_t *>(data)[r];
        return bytes_text(text.data, text.length);
    }
    }
}

// Every row of a bulk reader's flat blocks of `block` rows; `skip` leading
// columns of each block are left out (the "$table" column).
inline std::vector<read_row> bulk_rows(yvo_handle_t handle, yvo_bulk_reader_t reader, std::size_t block,
                                       std::size_t skip = 0)
{
    std::vector<read_row> rows;
    for (;;) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        const auto code = yvo_bulk_reader_get_data(reader, &data, block);
        if (code == yvo_e_iterator_end) break;
        EXPECT_EQ(code, yvo_e_ok);
        if (code != yvo_e_ok) break;
        EXPECT_TRUE(block == 0 || data->row_count <= block);
        for (std::size_t r = 0; r < data->row_count; ++r) {
            read_row row{data->timestamps[r], {}};
            for (std::size_t c = skip; c < data->column_count; ++c)
                row.cells.push_back(cell_text(data->columns[c].data_type, data->columns[c].data, r));
            rows.push_back(std::move(row));
        }
        yvo_release(handle, data);
    }
    return rows;
}

// The text of row `r` of an Arrow child array, by its format.
inline std::string arrow_cell_text(const ArrowSchema & field, const ArrowArray & array, std::int64_t r)
{
    const std::string format = field.format;
    const auto at = array.offset + r;
    const auto * validity = static_cast<const std::uint8_t *>(array.buffers[0]);
    const bool valid = validity == nullptr || (validity[at / 8] >> (at % 8) & 1) != 0;
    if (format == "u" || format == "z") {
        if (!valid) return {};
        const auto * offsets = static_cast<const std::int32_t *>(array.buffers[1]);
        return bytes_text(static_cast<const char *>(array.buffers[2]) + offsets[at],
                          static_cast<std::size_t>(offsets[at + 1] - offsets[at]));
    }
    const auto * words = static_cast<const std::int64_t *>(array.buffers[1]);
    if (format == "g") return valid ? double_text(static_cast<const double *>(array.buffers[1])[at]) : "nan";
    if (format == "l") return std::to_string(valid ? words[at] : std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(format, "tsn:");
    if (!valid) return "null";
    // Floored: nanoseconds before 1970 give a canonical time.
    std::int64_t seconds = words[at] / 1'000'000'000;
    std::int64_t rest = words[at] % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    return time_text({seconds, rest});
}

// The Arrow output of a bulk reader in blocks of `block` rows, with the
// names of its columns; the row time is the "$timestamp" column's (which
// stays among the cells) and `skip` leading columns are left out.
inline std::vector<read_row> arrow_rows(yvo_handle_t handle, yvo_bulk_reader_t reader, std::size_t block,
                                        std::vector<std::string> & names, std::size_t skip = 0)
{
    std::vector<read_row> rows;
    for (;;) {
        ArrowArrayStream * stream = nullptr;
        const auto code = yvo_bulk_reader_get_data_arrow(reader, &stream, block);
        if (code == yvo_e_iterator_end) break;
        EXPECT_EQ(code, yvo_e_ok);
        if (code != yvo_e_ok) break;
        ArrowSchema schema{};
        EXPECT_EQ(stream->get_schema(stream, &schema), 0);
        names.clear();
        std::int64_t time_column = -1;
        for (std::int64_t c = 0; c < schema.n_children; ++c) {
            names.emplace_back(schema.children[c]->name);
            if (names.back() == "$timestamp") time_column = c;
        }
        for (;;) {
            ArrowArray batch{};
            EXPECT_EQ(stream->get_next(stream, &batch), 0);
            if (batch.release == nullptr) break;
            EXPECT_EQ(batch.n_children, schema.n_children);
            EXPECT_TRUE(block == 0 || batch.length <= static_cast<std::int64_t>(block));
            for (std::int64_t r = 0; r < batch.length; ++r) {
                read_row row;
                for (std::int64_t c = 0; c < batch.n_children; ++c) {
                    auto text = arrow_cell_text(*schema.children[c], *batch.children[c], r);
                    if (c == time_column) {
                        const auto dot = text.find('.');
                        row.time = {std::stoll(text.substr(0, dot)), std::stoll(text.substr(dot + 1))};
                    }
                    if (static_cast<std::size_t>(c) >= skip) row.cells.push_back(std::move(text));
                }
                rows.push_back(std::move(row));
            }
            batch.release(&batch);
        }
        schema.release(&schema);
        yvo_release(handle, stream);
    }
    return rows;
}

// The columns of a local table reader, as it was initialized.
struct local_column
{
    std::string name;
    yvo_ts_column_type_t type;
};

// The rows a local table reader gives after its ranges were read; a cell the
// row lacks is "-".
inline std::vector<read_row> local_rows(yvo_handle_t handle, yvo_local_table_t reader,
                                        const std::vector<local_column> & columns)
{
    std::vector<read_row> rows;
    for (;;) {
        read_row row;
        const auto code = yvo_ts_table_next_row(reader, &row.time);
        if (code == yvo_e_iterator_end) break;
        EXPECT_EQ(code, yvo_e_ok);
        if (code != yvo_e_ok) break;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::string text;
            yvo_error_t read = yvo_e_ok;
            switch (columns[c].type) {
            case yvo_ts_column_double: {
                double v = 0;
                if ((read = yvo_ts_row_get_double(reader, c, &v)) == yvo_e_ok) text = double_text(v);
                break;
            }
            case yvo_ts_column_int64: {
                std::int64_t v = 0;
                if ((read = yvo_ts_row_get_int64(reader, c, &v)) == yvo_e_ok) text = std::to_string(v);
                break;
            }
            case yvo_ts_column_timestamp: {
                yvo_timespec_t v{};
                if ((read = yvo_ts_row_get_timestamp(reader, c, &v)) == yvo_e_ok) text = time_text(v);
                break;
            }
            case yvo_ts_column_blob: {
                const void * data = nullptr;
                std::size_t size = 0;
                if ((read = yvo_ts_row_get_blob(reader, c, &data, &size)) == yvo_e_ok) {
                    text = bytes_text(data, size);
                    yvo_release(handle, data);
                }
                break;
            }
            default: {
                const char * data = nullptr;
                std::size_t size = 0;
                if ((read = yvo_ts_row_get_string(reader, c, &data, &size)) == yvo_e_ok) {
                    text = bytes_text(data, size);
                    yvo_release(handle, data);
                }
                break;
            }
            }
            if (read == yvo_e_element_not_found) {
                text = "-";
            } else {
                EXPECT_EQ(read, yvo_e_ok) << columns[c].name;
            }
            row.cells.push_back(std::move(text));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The values of the int64 column `column` of `table`, in time order, read
// with the handle's time-out set to `timeout_ms` (one that a slow build does
// not reach) and set back to `restored_ms` after.
inline std::vector<std::int64_t> int64_column_values(yvo_handle_t handle, const char * table,
                                                     const char * column, int timeout_ms, int restored_ms)
{
    std::vector<std::int64_t> seen;
    const yvo_bulk_reader_table_t read{table, nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    EXPECT_EQ(yvo_option_set_timeout(handle, timeout_ms), yvo_e_ok);
    EXPECT_EQ(yvo_bulk_reader_fetch(handle, nullptr, 0, &read, 1, &reader), yvo_e_ok);
    for (;;) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        const yvo_error_t code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (code != yvo_e_ok) {
            EXPECT_EQ(code, yvo_e_iterator_end);
            break;
        }
        for (std::size_t c = 0; c < data->column_count; ++c) {
            if (std::string{data->columns[c].name} != column) continue;
            const auto * values = static_cast<const std::int64_t *>(data->columns[c].data);
            seen.insert(seen.end(), values, values + data->row_count);
        }
        yvo_release(handle, data);
    }
    yvo_release(handle, reader);
    EXPECT_EQ(yvo_option_set_timeout(handle, restored_ms), yvo_e_ok);
    return seen;
}

} // namespace yvo::api::test_support

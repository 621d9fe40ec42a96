#include "client/push/push_checks.hpp"

#include "errors/api_exception.hpp"
#include "time/row_time.hpp"
#include "time/time_text.hpp"
#include "util/row_pieces.hpp"
#include "util/utf8.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <cstring>
#include <string_view>
#include <vector>

namespace yvo::client {

namespace {

// `where()` names the timestamp in the caller's records, e.g. "data.timestamps[3]";
// it is formatted only for a fault.
template <typename Where> void verify_timestamp(const yvo_timespec_t & t, Where && where)
{
    if (t.tv_sec < 0 || t.tv_nsec < 0)
        refuse_argument("Invalid timestamp at {}, negative values are not allowed (tv_sec={}, tv_nsec={})",
                        where(), t.tv_sec, t.tv_nsec);
    if (t.tv_nsec > 999'999'999)
        refuse_argument(
            "Invalid timestamp at {}, nanoseconds cannot be more than 1 billion (tv_sec={}, tv_nsec={})",
            where(), t.tv_sec, t.tv_nsec);
    if (time::to_wide_ns({t.tv_sec, t.tv_nsec}) > max_push_nanoseconds)
        refuse_argument("Invalid timestamp at {}, the time is beyond the largest accepted one "
                        "(tv_sec={}, tv_nsec={})",
                        where(), t.tv_sec, t.tv_nsec);
}

struct times_reading
{
    // Every time plainly one the push takes.
    bool plain = true;
    // No time earlier than the one before it.
    bool ordered = true;
};

// Whether the row times [begin, end) are plainly ones the push takes, and
// whether each is no earlier than the one before it (the first of a piece
// against the last of the piece before), in one pass without a branch a
// row; a time it cannot clear (a fault, or one near the largest accepted)
// sends the caller to the checks row by row, which name the row.
times_reading read_times_between(const yvo_timespec_t * times, std::size_t begin, std::size_t end) noexcept
{
    // Below this many seconds, any nanoseconds short of a second keep a time
    // under the largest accepted one; negative fields read as huge here.
    constexpr std::uint64_t clear_seconds = max_push_nanoseconds / 1'000'000'000 - 1;
    const auto unclear = [](const yvo_timespec_t & t) noexcept {
        return (static_cast<std::uint64_t>(t.tv_sec) > clear_seconds) |
               (static_cast<std::uint64_t>(t.tv_nsec) > 999'999'999);
    };
    if (begin == end) return {};
    bool doubtful = false;
    if (begin == 0) doubtful = unclear(times[begin++]);
    bool unordered = false;
    for (std::size_t k = begin; k < end; ++k) {
        const auto & t = times[k];
        const auto & last = times[k - 1];
        doubtful |= unclear(t);
        unordered |= (t.tv_sec < last.tv_sec) | ((t.tv_sec == last.tv_sec) & (t.tv_nsec < last.tv_nsec));
    }
    return {!doubtful, !unordered};
}

// The times of all rows, in pieces side by side when they are many.
times_reading read_times(const yvo_timespec_t * times, std::size_t rows)
{
    times_reading whole;
    for (const auto & piece :
         util::read_row_pieces<times_reading>(rows, [times](std::size_t begin, std::size_t end) {
             return read_times_between(times, begin, end);
         })) {
        whole.plain &= piece.plain;
        whole.ordered &= piece.ordered;
    }
    return whole;
}

std::uint64_t load_word(const unsigned char * at) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// What one pass over string values found: the bytes of all values or'ed
// together, whether a length came without bytes, and the values' measure.
struct ascii_reading
{
    std::uint64_t bits = 0;
    bool lengths_without_bytes = false;
    protocol::ts::buffer_measure measure;
};

// The values [begin, end), a word at a time instead of a full check called
// for each value.
ascii_reading read_ascii_between(const yvo_string_t * values, std::size_t begin, std::size_t end) noexcept
{
    ascii_reading read;
    std::uint64_t bits = 0;
    for (std::size_t row = begin; row < end; ++row) {
        read.measure.add(values[row].length);
        const auto * bytes = reinterpret_cast<const unsigned char *>(values[row].data);
        read.lengths_without_bytes |= bytes == nullptr && values[row].length != 0;
        const std::size_t length = bytes == nullptr ? 0 : values[row].length;
        // Most texts of a row: two words, overlapping.
        if (length - 8 <= 8) {
            bits |= load_word(bytes) | load_word(bytes + length - 8);
            continue;
        }
        std::size_t at = 0;
        for (; at + 8 <= length; at += 8)
            bits |= load_word(bytes + at);
        if (at == length) continue;
        // The tail: the last word again (overlapping), or the few bytes.
        if (length >= 8)
            bits |= load_word(bytes + length - 8);
        else
            for (; at < length; ++at)
                bits |= bytes[at];
    }
    read.bits = bits;
    return read;
}

// Whether every value is ASCII (so valid UTF-8), read in pieces side by side
// when they are many. The values' lengths are measured in the same pass:
// each piece's measure goes to `pieces`. A length without bytes counts as
// doubtful: the row-by-row check names it.
bool all_ascii(const yvo_string_t * values, std::size_t rows,
               std::vector<protocol::ts::buffer_measure> & pieces)
{
    std::uint64_t bits = 0;
    bool lengths_without_bytes = false;
    pieces.clear();
    for (const auto & piece :
         util::read_row_pieces<ascii_reading>(rows, [values](std::size_t begin, std::size_t end) {
             return read_ascii_between(values, begin, end);
         })) {
        bits |= piece.bits;
        lengths_without_bytes |= piece.lengths_without_bytes;
        pieces.push_back(piece.measure);
    }
    return !lengths_without_bytes && (bits & 0x8080808080808080ull) == 0;
}

// A string or blob value of a null pointer is NULL only with length 0; any
// other length would have the serializer read that many bytes from nowhere.
void refuse_length_without_bytes(const void * bytes, std::size_t length, std::size_t table, std::size_t index,
                                 std::size_t row)
{
    if (bytes == nullptr && length != 0)
        refuse_argument("Null pointer at tables[{}].data.columns[{}].data[{}] ({} bytes)", table, index, row,
                        length);
}

bool before(const yvo_timespec_t & a, const yvo_timespec_t & b) noexcept
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The measure of a string column's values (and of their pieces of rows, in
// `pieces`); none for other columns.
std::optional<protocol::ts::buffer_measure> verify_column(const yvo_exp_batch_push_column_t & column,
                                                          std::size_t table, std::size_t index,
                                                          std::size_t rows,
                                                          std::vector<protocol::ts::buffer_measure> & pieces)
{
    if (column.name == nullptr)
        refuse_argument("Null pointer at tables[{}].data.columns[{}].name", table, index);
    const auto type = static_cast<std::int32_t>(column.data_type);
    if (type == yvo_ts_column_symbol)
        refuse_argument(
            "Symbol type at tables[{}].data.columns[{}].data_type (use string type because it's how the "
            "data is stored client-side)",
            table, index);
    if (type < yvo_ts_column_uninitialized || type > yvo_ts_column_symbol)
        refuse_argument("Unknown data type at tables[{}].data.columns[{}].data_type ({})", table, index,
                        type);
    if (rows == 0) return std::nullopt;
    if (column.data == nullptr)
        refuse_argument("Null pointer at tables[{}].data.columns[{}].data ({} rows)", table, index, rows);
    if (type == yvo_ts_column_uninitialized)
        refuse_argument("Uninitialized data type at tables[{}].data.columns[{}].data_type ({} rows)", table,
                        index, rows);
    if (type == yvo_ts_column_blob) {
        const auto * values = static_cast<const yvo_blob_t *>(column.data);
        for (std::size_t row = 0; row < rows; ++row)
            refuse_length_without_bytes(values[row].content, values[row].content_length, table, index, row);
    }
    if (type != yvo_ts_column_string) return std::nullopt;
    const auto * values = static_cast<const yvo_string_t *>(column.data);
    const bool ascii = all_ascii(values, rows, pieces);
    const auto measure = protocol::ts::whole_measure(pieces);
    if (ascii) return measure;
    for (std::size_t row = 0; row < rows; ++row) {
        const auto & value = values[row];
        refuse_length_without_bytes(value.data, value.length, table, index, row);
        if (value.data == nullptr) continue;
        if (!util::is_valid_utf8(value.data, value.length))
            refuse_argument("Invalid UTF-8 string of {} bytes at tables[{}].data.columns[{}].data[{}]",
                            value.length, table, index, row);
    }
    return measure;
}

} // namespace

void verify_options(const yvo_exp_batch_options_t & options)
{
    const auto mode = static_cast<std::uint32_t>(options.mode);
    if (mode > yvo_exp_batch_push_async) refuse_argument("Unknown batch push mode ({})", mode);
    if (options.push_flags > 3)
        refuse_argument("Invalid combination of push flags provided ({})", options.push_flags);
}

std::vector<table_reading> verify_tables(std::span<const yvo_exp_batch_push_table_t> tables)
{
    std::vector<table_reading> readings(tables.size());
    boost::unordered_flat_set<std::string_view> names;
    names.reserve(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto & table = tables[i];
        const auto & data = table.data;
        if (table.name == nullptr) refuse_argument("Null pointer at tables[{}].name", i);
        if (data.column_count != 0 && data.columns == nullptr)
            refuse_argument("Null pointer at tables[{}].data.columns (expected {} columns)", i,
                            data.column_count);
        // A fault of the times comes before one of the columns.
        if (data.timestamps != nullptr) {
            const times_reading read = read_times(data.timestamps, data.row_count);
            if (!read.plain)
                for (std::size_t k = 0; k < data.row_count; ++k)
                    verify_timestamp(data.timestamps[k],
                                     [k] { return fmt::format("data.timestamps[{}]", k); });
            readings[i].in_order = read.ordered;
        }
        readings[i].measures.reserve(data.column_count);
        readings[i].pieces.resize(data.column_count);
        for (std::size_t c = 0; c < data.column_count; ++c)
            readings[i].measures.push_back(
                verify_column(data.columns[c], i, c, data.row_count, readings[i].pieces[c]));
        if (!names.insert(std::string_view{table.name}).second)
            refuse_argument("Duplicated table name at tables[{}].name (got '{}' twice)", i, table.name);
        if (static_cast<std::uint32_t>(table.deduplication_mode) > yvo_exp_batch_deduplication_mode_upsert)
            refuse_argument("Unknown batch push options ({})",
                            static_cast<std::uint32_t>(table.deduplication_mode));
        if (static_cast<std::uint32_t>(table.creation) > yvo_exp_batch_create_new_table)
            refuse_argument("Unknown batch push creation ({})", static_cast<std::uint32_t>(table.creation));
    }
    return readings;
}

void verify_mode(const yvo_exp_batch_options_t & options, std::span<const yvo_exp_batch_push_table_t> tables)
{
    if (options.mode == yvo_exp_batch_push_transactional) {
        if ((options.push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0)
            refuse_argument("Asynchronous client push is not supported for transactional batch push");
        return;
    }
    if (options.mode != yvo_exp_batch_push_truncate) return;
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        if (table.truncate_range_count == 0) continue;
        if (table.truncate_ranges == nullptr)
            refuse_argument("Null pointer at tables[{}].truncate_ranges ({} ranges)", j,
                            table.truncate_range_count);
        for (std::size_t k = 0; k < table.truncate_range_count; ++k) {
            const auto & range = table.truncate_ranges[k];
            // Bounded like row times, so that cutting them into shards never
            // leaves signed 64-bit nanoseconds.
            verify_timestamp(range.begin,
                             [j, k] { return fmt::format("tables[{}].truncate_ranges[{}].begin", j, k); });
            verify_timestamp(range.end,
                             [j, k] { return fmt::format("tables[{}].truncate_ranges[{}].end", j, k); });
            if (before(range.end, range.begin))
                refuse_argument("Invalid range at tables[{}].truncate_ranges[{}] (range=({}, {}))", j, k,
                                util::detail::to_datetime(range.begin), util::detail::to_datetime(range.end));
        }
    }
}

} // namespace yvo::client

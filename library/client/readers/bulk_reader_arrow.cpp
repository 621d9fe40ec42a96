// The bulk reader's Arrow output: the rows of one block exported as a single
// record batch through the Arrow C stream interface. The producer is our
// own, written from the Arrow columnar format's description of the C data
// and stream interfaces.

#include "client/readers/arrow_time_overflow.hpp"
#include "client/readers/block_stretch_pieces.hpp"
#include "client/readers/bulk_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "simd/null_value.hpp"
#include "time/row_time.hpp"
#include "util/large_array.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace yvo::client {

namespace {

// One exported column: its buffers and the two records that point at them.
struct arrow_column
{
    std::string name;
    std::string format;
    bool nullable = true;
    std::vector<std::uint8_t> validity;
    // Written once each, never zeroed first; no offsets for fixed-width
    // columns.
    util::large_array<std::int32_t> offsets;
    util::large_array<std::uint8_t> data;
    // Added to by the pieces of the column written side by side.
    std::atomic<std::int64_t> null_count{0};
    const void * buffers[3] = {nullptr, nullptr, nullptr};
    ArrowSchema schema{};
    ArrowArray array{};
};

// Everything one stream hands out; every exported record keeps it alive.
struct arrow_batch
{
    std::int64_t rows = 0;
    std::vector<std::unique_ptr<arrow_column>> columns;
    std::vector<ArrowSchema *> schema_children;
    std::vector<ArrowArray *> array_children;
    const void * struct_buffers[1] = {nullptr};
    bool batch_sent = false;
    std::string last_error;
};

using batch_ref = std::shared_ptr<arrow_batch>;

// Children are owned through their parent; releasing one only marks it.
void release_child_schema(ArrowSchema * schema)
{
    schema->release = nullptr;
}

void release_child_array(ArrowArray * array)
{
    array->release = nullptr;
}

void release_schema(ArrowSchema * schema)
{
    delete static_cast<batch_ref *>(schema->private_data);
    schema->release = nullptr;
}

void release_array(ArrowArray * array)
{
    delete static_cast<batch_ref *>(array->private_data);
    array->release = nullptr;
}

int get_schema(ArrowArrayStream * stream, ArrowSchema * out)
{
    const auto & batch = *static_cast<batch_ref *>(stream->private_data);
    for (auto & column : batch->columns) {
        column->schema = ArrowSchema{};
        column->schema.format = column->format.c_str();
        column->schema.name = column->name.c_str();
        column->schema.flags = column->nullable ? ARROW_FLAG_NULLABLE : 0;
        column->schema.release = &release_child_schema;
    }
    *out = ArrowSchema{};
    out->format = "+s";
    out->name = "";
    out->n_children = static_cast<std::int64_t>(batch->schema_children.size());
    out->children = batch->schema_children.data();
    out->release = &release_schema;
    out->private_data = new batch_ref{batch};
    return 0;
}

int get_next(ArrowArrayStream * stream, ArrowArray * out)
{
    const auto & batch = *static_cast<batch_ref *>(stream->private_data);
    *out = ArrowArray{};
    if (batch->batch_sent) return 0; // release null: the end of the stream
    batch->batch_sent = true;
    for (auto & column : batch->columns) {
        auto & array = column->array;
        array = ArrowArray{};
        array.length = batch->rows;
        array.null_count = column->null_count;
        array.n_buffers = column->offsets ? 3 : 2;
        column->buffers[0] = column->null_count == 0 ? nullptr : column->validity.data();
        if (!column->offsets) {
            column->buffers[1] = column->data.get();
        } else {
            column->buffers[1] = column->offsets.get();
            column->buffers[2] = column->data.get();
        }
        array.buffers = column->buffers;
        array.release = &release_child_array;
    }
    out->length = batch->rows;
    out->n_buffers = 1;
    out->buffers = batch->struct_buffers;
    out->n_children = static_cast<std::int64_t>(batch->array_children.size());
    out->children = batch->array_children.data();
    out->release = &release_array;
    out->private_data = new batch_ref{batch};
    return 0;
}

const char * get_last_error(ArrowArrayStream * stream)
{
    const auto & batch = *static_cast<batch_ref *>(stream->private_data);
    return batch->last_error.empty() ? nullptr : batch->last_error.c_str();
}

void release_stream(ArrowArrayStream * stream)
{
    delete static_cast<batch_ref *>(stream->private_data);
    stream->private_data = nullptr;
    stream->release = nullptr;
}

// The stream record and the reference it holds, freed by yvo_release
// (after releasing the stream when the consumer has not).
struct stream_holder
{
    ArrowArrayStream stream{};
    ~stream_holder()
    {
        if (stream.release != nullptr) stream.release(&stream);
    }
};

// `column` names the column in the refusal.
std::int64_t nanoseconds_of(const yvo_timespec_t & t, const std::string & column)
{
    // 64 bits of nanoseconds hold 1677-09-21T00:12:43.145224192 to
    // 2262-04-11T23:47:16.854775807.
    std::int64_t ns = 0;
    if (!__builtin_mul_overflow(t.tv_sec, std::int64_t{1'000'000'000}, &ns) &&
        !__builtin_add_overflow(ns, t.tv_nsec, &ns))
        return ns;
    const time::wide_ns wide = time::to_wide_ns({t.tv_sec, t.tv_nsec});
    if (wide > std::numeric_limits<std::int64_t>::max() || wide < std::numeric_limits<std::int64_t>::min())
        throw arrow_time_overflow(column, t);
    return static_cast<std::int64_t>(wide);
}

std::uint8_t * allocate_data(arrow_column & column, std::size_t bytes)
{
    column.data = util::make_large_array<std::uint8_t>(bytes == 0 ? 1 : bytes);
    return column.data.get();
}

// Sets the validity bits of rows [begin, end) (begin a multiple of 8) from
// `valid(row)`, eight rows a byte, and adds their nulls to the column's.
template <typename Valid>
void set_validity(arrow_column & column, std::size_t begin, std::size_t end, Valid && valid)
{
    std::int64_t nulls = 0;
    for (std::size_t base = begin; base < end; base += 8) {
        std::uint8_t bits = 0;
        const std::size_t count = std::min<std::size_t>(8, end - base);
        for (std::size_t k = 0; k < count; ++k)
            bits |= static_cast<std::uint8_t>(valid(base + k) ? 1u << k : 0u);
        nulls += static_cast<std::int64_t>(count) - std::popcount(bits);
        column.validity[base / 8] = bits;
    }
    column.null_count.fetch_add(nulls, std::memory_order_relaxed);
}

// A column no row of which is null.
void set_all_valid(arrow_column & column)
{
    std::fill(column.validity.begin(), column.validity.end(), std::uint8_t{0xFF});
    column.null_count = 0;
}

using stretch = bulk_reader::stretch;
using protocol::ts::bulk_reply::decoded_values;

// The values a bucket holds for a column, or null when it has none.
const decoded_values * values_of(const stretch & part, std::int64_t index) noexcept
{
    const auto found = part.bucket->columns.find(index);
    return found == part.bucket->columns.end() ? nullptr : &found->second;
}

// Validity bits of the rows of one piece written row after row from its
// first (a multiple of 8), eight rows a byte; the piece's nulls are added to
// the column's at the end.
class validity_writer
{
  public:
    validity_writer(arrow_column & column, std::size_t begin) : column_{column}, row_{begin} {}
    void push(bool valid) noexcept
    {
        bits_ |= static_cast<std::uint8_t>(valid ? 1u << (row_ % 8) : 0u);
        nulls_ += valid ? 0 : 1;
        if (row_ % 8 == 7) {
            column_.validity[row_ / 8] = bits_;
            bits_ = 0;
        }
        ++row_;
    }
    ~validity_writer()
    {
        if (row_ % 8 != 0) column_.validity[row_ / 8] = bits_;
        column_.null_count.fetch_add(nulls_, std::memory_order_relaxed);
    }
    validity_writer(const validity_writer &) = delete;
    validity_writer & operator=(const validity_writer &) = delete;

  private:
    arrow_column & column_;
    std::size_t row_;
    std::uint8_t bits_ = 0;
    std::int64_t nulls_ = 0;
};

[[noreturn]] void refuse_large_bytes(const arrow_column & column)
{
    throw api_exception(yvo_e_internal_local, log::level::error,
                        "Arrow error: column '{}' holds more than 2 GiB of bytes in one block", column.name);
}

// The byte values of a column in one stretch, or null when its bucket lacks
// the column.
const protocol::ts::bulk_reply::byte_values * byte_values_of(const stretch & part,
                                                             std::int64_t index) noexcept
{
    const auto * values = values_of(part, index);
    return values ? std::get_if<0>(values) : nullptr;
}

// The length a value keeps in the Arrow output: a string loses the
// terminating zero it may carry.
std::size_t kept_length(const protocol::ts::bulk_reply::byte_value & value, bool strip_zero) noexcept
{
    if (value.data == nullptr || value.size == 0) return 0;
    return strip_zero && value.data[value.size - 1] == 0 ? value.size - 1 : value.size;
}

// A string or blob column straight from the buckets' byte values: an empty
// value, or a bucket without the column, is null; a string loses the
// terminating zero it may carry. The rows are cut into pieces written side
// by side: each piece's bytes are counted first, so that each knows where
// its bytes start, then written.
void bytes_column(arrow_column & column, std::size_t rows, std::span<const stretch> plan, std::int64_t index,
                  bool strip_zero)
{
    constexpr std::size_t short_copy = 16;
    std::vector<std::size_t> starts(util::row_piece_count(rows) + 1, 0);
    util::for_each_row_piece(rows, [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::size_t bytes = 0;
        for_each_stretch_piece(plan, begin, end,
                               [&](const stretch & part, std::size_t, std::size_t from, std::size_t n) {
                                   const auto * values = byte_values_of(part, index);
                                   if (values == nullptr) return;
                                   // Without a value that ends in a zero, the sizes alone count the
                                   // bytes: the values themselves are read once, when copied.
                                   const bool strip = strip_zero && values->zero_ended != 0;
                                   for (std::size_t r = 0; r < n; ++r)
                                       bytes += kept_length((*values)[from + r], strip);
                               });
        starts[k + 1] = bytes;
    });
    for (std::size_t k = 1; k < starts.size(); ++k)
        starts[k] += starts[k - 1];
    const std::size_t total = starts.back();
    if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        refuse_large_bytes(column);
    column.offsets = util::make_large_array<std::int32_t>(rows + 1);
    std::int32_t * offsets = column.offsets.get();
    std::uint8_t * out = allocate_data(column, total + short_copy);
    offsets[0] = 0;
    util::for_each_row_piece(rows, [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::size_t at = starts[k];
        // Values of up to 16 bytes are copied as 16 whenever the reply holds
        // 16 bytes from their start and the piece's own bytes (or the slack
        // after the last piece) hold them too: a fixed-size copy, the extra
        // bytes overwritten by the next value or left in the slack, never
        // in another piece's bytes.
        const std::size_t limit = k + 2 == starts.size() ? total + short_copy : starts[k + 1];
        validity_writer validity{column, begin};
        for_each_stretch_piece(
            plan, begin, end, [&](const stretch & part, std::size_t row, std::size_t from, std::size_t n) {
                std::int32_t * next = offsets + row + 1;
                const auto * values = byte_values_of(part, index);
                if (values == nullptr) {
                    for (std::size_t r = 0; r < n; ++r) {
                        next[r] = static_cast<std::int32_t>(at);
                        validity.push(false);
                    }
                    return;
                }
                const auto & owner = part.bucket->owner;
                const std::uintptr_t first = owner ? reinterpret_cast<std::uintptr_t>(owner->data()) : 0;
                const std::uintptr_t last = owner ? first + owner->size() : 0;
                const auto * value = values->data() + from;
                const bool strip = strip_zero && values->zero_ended != 0;
                for (std::size_t r = 0; r < n; ++r) {
                    const std::size_t length = kept_length(value[r], strip);
                    if (length != 0) {
                        const auto source = reinterpret_cast<std::uintptr_t>(value[r].data);
                        if (length <= short_copy && source >= first && last - source >= short_copy &&
                            limit - at >= short_copy)
                            std::memcpy(out + at, value[r].data, short_copy);
                        else
                            std::memcpy(out + at, value[r].data, length);
                    }
                    at += length;
                    next[r] = static_cast<std::int32_t>(at);
                    validity.push(length != 0);
                }
            });
    });
}

// A column of byte values, `text(part, row)` giving the bytes of a row of a
// stretch: the lengths summed first, so the bytes are copied once into a
// buffer of their exact size. Empty values are null.
template <typename Text> void byte_column(arrow_column & column, std::span<const stretch> plan, Text && text)
{
    const std::size_t rows = plan.empty() ? 0 : plan.back().at + plan.back().rows;
    std::size_t total = 0;
    for (const auto & part : plan)
        for (std::size_t r = 0; r < part.rows; ++r)
            total += text(part, r).size();
    if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        refuse_large_bytes(column);
    column.offsets = util::make_large_array<std::int32_t>(rows + 1);
    std::int32_t * offsets = column.offsets.get();
    std::uint8_t * out = allocate_data(column, total);
    std::int32_t end = 0;
    offsets[0] = 0;
    for (const auto & part : plan)
        for (std::size_t r = 0; r < part.rows; ++r) {
            const std::string_view bytes = text(part, r);
            if (!bytes.empty()) std::memcpy(out + end, bytes.data(), bytes.size());
            end += static_cast<std::int32_t>(bytes.size());
            offsets[part.at + r + 1] = end;
        }
    set_validity(column, 0, rows, [&](std::size_t r) { return offsets[r + 1] != offsets[r]; });
}

// A string without the terminating zero it may carry.
std::string_view without_terminal_zero(const char * data, std::size_t length) noexcept
{
    if (data == nullptr) return {};
    if (length != 0 && data[length - 1] == '\0') --length;
    return {data, length};
}

// Fixed-width values of alternative `Alternative` copied stretch by stretch,
// `missing` where a bucket lacks them; `valid(value)` gives the nulls.
template <std::size_t Alternative, typename T, typename Valid>
void number_column(arrow_column & column, std::size_t rows, std::span<const stretch> plan, std::int64_t index,
                   T missing, Valid && valid)
{
    auto * out = reinterpret_cast<T *>(allocate_data(column, rows * sizeof(T)));
    util::for_each_row_piece(rows, [&](std::size_t, std::size_t begin, std::size_t end) {
        for_each_stretch_piece(plan, begin, end,
                               [&](const stretch & part, std::size_t row, std::size_t from, std::size_t n) {
                                   const auto * values = values_of(part, index);
                                   if (const auto * v = values ? std::get_if<Alternative>(values) : nullptr)
                                       v->copy_to(out + row, from, n);
                                   else
                                       std::fill_n(out + row, n, missing);
                               });
        set_validity(column, begin, end, [&](std::size_t r) { return valid(out[r]); });
    });
}

// The rows' own times in nanoseconds; never null.
void row_time_column(arrow_column & column, std::size_t rows, std::span<const stretch> plan)
{
    auto * out = reinterpret_cast<std::int64_t *>(allocate_data(column, rows * 8));
    util::for_each_row_piece(rows, [&](std::size_t, std::size_t begin, std::size_t end) {
        for_each_stretch_piece(
            plan, begin, end, [&](const stretch & part, std::size_t row, std::size_t from, std::size_t n) {
                const auto & bucket = *part.bucket;
                // The base time in nanoseconds plus each offset, unless that
                // leaves 64 bits: then row by row through the seconds.
                std::int64_t base = 0;
                const bool direct = !__builtin_mul_overflow(bucket.base_time, std::int64_t{1'000'000}, &base);
                time::row_time_cursor times{bucket.base_time};
                for (std::size_t r = 0; r < n; ++r) {
                    const std::int64_t offset = bucket.time_offsets[from + r];
                    std::int64_t ns = 0;
                    if (!direct || __builtin_add_overflow(base, offset, &ns)) {
                        const auto at = times.at(offset);
                        ns = nanoseconds_of({at.tv_sec, at.tv_nsec}, column.name);
                    }
                    out[row + r] = ns;
                }
            });
    });
    set_all_valid(column);
}

// A column of timestamp values in nanoseconds; the null timestamp, and a
// bucket without the column, are null.
void timestamp_column(arrow_column & column, std::size_t rows, std::span<const stretch> plan,
                      std::int64_t index)
{
    auto * out = reinterpret_cast<std::int64_t *>(allocate_data(column, rows * 8));
    util::for_each_row_piece(rows, [&](std::size_t, std::size_t begin, std::size_t end) {
        validity_writer validity{column, begin};
        for_each_stretch_piece(
            plan, begin, end, [&](const stretch & part, std::size_t row, std::size_t from, std::size_t n) {
                const auto * values = values_of(part, index);
                const auto * v = values ? std::get_if<3>(values) : nullptr;
                for (std::size_t r = 0; r < n; ++r) {
                    const yvo::timespec t =
                        v ? (*v)[from + r] : yvo::timespec{simd::int64_null, simd::int64_null};
                    const bool valid = t.tv_sec != simd::int64_null || t.tv_nsec != simd::int64_null;
                    out[row + r] =
                        valid ? nanoseconds_of({t.tv_sec, t.tv_nsec}, column.name) : std::int64_t{0};
                    validity.push(valid);
                }
            });
    });
}

std::unique_ptr<arrow_column> new_column(std::string name, kernel::column_type type, bool special,
                                         std::size_t rows)
{
    auto column = std::make_unique<arrow_column>();
    column->name = std::move(name);
    column->format = arrow_format_of(type);
    column->nullable = !special;
    column->validity.resize((rows + 7) / 8);
    return column;
}

// One output column of a block as Arrow buffers, read from the buckets of
// its stretches, with the nulls of the Arrow output: NaN, the smallest
// integer, the null timestamp, empty byte strings, unknown symbols and a
// bucket without the column are null; "$table" and "$timestamp" never are.
std::unique_ptr<arrow_column> arrow_column_of(const column_info & source, std::size_t rows,
                                              std::span<const stretch> plan, const results_info & results)
{
    const bool special = source.index < 0;
    const auto type = source.index == timestamp_column_index ? kernel::column_type::timestamp
                      : source.index == table_column_index   ? kernel::column_type::string
                                                             : source.type;
    auto column = new_column(source.name, type, special, rows);
    if (source.index == timestamp_column_index) {
        row_time_column(*column, rows, plan);
        return column;
    }
    if (source.index == table_column_index) {
        byte_column(*column, plan, [](const stretch & part, std::size_t) {
            const auto & name = part.reader->name();
            return without_terminal_zero(name.data(), name.size());
        });
        // "$table" is never null, even when empty.
        set_all_valid(*column);
        return column;
    }
    switch (type) {
    case kernel::column_type::double_:
        number_column<1>(*column, rows, plan, source.index, std::numeric_limits<double>::quiet_NaN(),
                         [](double v) { return !std::isnan(v); });
        break;
    case kernel::column_type::int64:
        number_column<2>(*column, rows, plan, source.index, simd::int64_null,
                         [](std::int64_t v) { return v != simd::int64_null; });
        break;
    case kernel::column_type::timestamp:
        timestamp_column(*column, rows, plan, source.index);
        break;
    case kernel::column_type::blob:
    case kernel::column_type::string:
        bytes_column(*column, rows, plan, source.index, type == kernel::column_type::string);
        break;
    case kernel::column_type::symbol: {
        const std::map<std::int64_t, std::string> * texts = nullptr;
        if (source.symtable)
            if (const auto found = results.symbols.find(*source.symtable); found != results.symbols.end())
                texts = &found->second;
        const protocol::ts::bulk_reply::packed_values<std::int64_t> * codes = nullptr;
        const stretch * codes_of = nullptr;
        byte_column(*column, plan, [&](const stretch & part, std::size_t r) -> std::string_view {
            if (codes_of != &part) {
                codes_of = &part;
                const auto * values = values_of(part, source.index);
                codes = values ? std::get_if<2>(values) : nullptr;
            }
            if (codes == nullptr || texts == nullptr) return {};
            const std::int64_t code = (*codes)[part.from + r];
            if (code < 0) return {};
            const auto text = texts->find(code);
            if (text == texts->end()) return {};
            return without_terminal_zero(text->second.data(), text->second.size());
        });
        break;
    }
    }
    return column;
}

} // namespace

std::string_view arrow_format_of(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return "g";
    case kernel::column_type::int64:
        return "l";
    case kernel::column_type::timestamp:
        return "tsn:";
    case kernel::column_type::blob:
        return "z";
    default:
        return "u";
    }
}

yvo_error_t bulk_reader::get_data(ArrowArrayStream *& stream, std::size_t row_count)
{
    stream = nullptr;
    if (const auto code = prepare_data(row_count); is_failure(code)) return code;
    // The Arrow buffers are written straight from the decoded buckets; the
    // rows count as consumed only once the stream exists.
    std::vector<stretch> plan;
    std::vector<consumption> consumed;
    if (!plan_block(row_count, plan, consumed)) return yvo_e_iterator_end;
    const std::size_t rows = plan.empty() ? 0 : plan.back().at + plan.back().rows;
    const auto batch = std::make_shared<arrow_batch>();
    batch->rows = static_cast<std::int64_t>(rows);
    // One Arrow column per output column: without named columns "$table",
    // "$timestamp", then the table's columns.
    batch->columns.resize(output_columns_.size());
    util::for_each_task(output_columns_.size(), rows, [&](std::size_t c) {
        batch->columns[c] = arrow_column_of(output_columns_[c], rows, plan, results_);
    });
    for (auto & column : batch->columns) {
        batch->schema_children.push_back(&column->schema);
        batch->array_children.push_back(&column->array);
    }
    auto holder = std::make_unique<stream_holder>();
    holder->stream.get_schema = &get_schema;
    holder->stream.get_next = &get_next;
    holder->stream.get_last_error = &get_last_error;
    holder->stream.release = &release_stream;
    holder->stream.private_data = new batch_ref{batch};
    ArrowArrayStream * address = &holder->stream;
    handle_->objects().track(address, any_unique_ptr{std::move(holder)}, "bulk reader arrow content");
    for (const auto & step : consumed)
        step.reader->consume(step.rows, step.next);
    stream = address;
    return yvo_e_ok;
}

} // namespace yvo::client

// The bulk reader's Arrow output: the rows of one block exported as a single
// record batch through the Arrow C stream interface. The producer is our
// own, written from the Arrow columnar format's description of the C data
// and stream interfaces.

#include "client/readers/bulk_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "simd/null_value.hpp"
#include "time/row_time.hpp"
#include "util/large_array.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace yvo::client {

namespace {

// One exported column: its buffers and the two records that point at them.
struct arrow_column
{
    std::string name;
    std::string format;
    bool nullable = true;
    std::vector<std::uint8_t> validity;
    std::vector<std::int32_t> offsets;
    // Written once each, never zeroed first.
    util::large_array<std::uint8_t> data;
    std::int64_t null_count = 0;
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
        array.n_buffers = column->offsets.empty() ? 2 : 3;
        column->buffers[0] = column->null_count == 0 ? nullptr : column->validity.data();
        if (column->offsets.empty()) {
            column->buffers[1] = column->data.get();
        } else {
            column->buffers[1] = column->offsets.data();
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

[[noreturn]] void refuse_timestamp(const yvo_timespec_t & t)
{
    throw api_exception(yvo_e_internal_local, log::level::error,
                        "Arrow error: Could not store YVO timestamp {}.{:09d} in Arrow timestamp (an int64) : "
                        "overflows after 2262-04-11T23:47:16.000000000",
                        t.tv_sec, t.tv_nsec);
}

std::int64_t nanoseconds_of(const yvo_timespec_t & t)
{
    // 64 bits of nanoseconds hold 1677-09-21T00:12:43.145224192 to
    // 2262-04-11T23:47:16.854775807.
    std::int64_t ns = 0;
    if (!__builtin_mul_overflow(t.tv_sec, std::int64_t{1'000'000'000}, &ns) &&
        !__builtin_add_overflow(ns, t.tv_nsec, &ns))
        return ns;
    const time::wide_ns wide = time::to_wide_ns({t.tv_sec, t.tv_nsec});
    if (wide > std::numeric_limits<std::int64_t>::max() || wide < std::numeric_limits<std::int64_t>::min())
        refuse_timestamp(t);
    return static_cast<std::int64_t>(wide);
}

std::uint8_t * allocate_data(arrow_column & column, std::size_t bytes)
{
    column.data = util::make_large_array<std::uint8_t>(bytes == 0 ? 1 : bytes);
    return column.data.get();
}

// Sets the validity bits of `rows` rows from `valid(row)`, eight rows a
// byte, and counts the nulls.
template <typename Valid> void set_validity(arrow_column & column, std::size_t rows, Valid && valid)
{
    std::int64_t nulls = 0;
    for (std::size_t base = 0; base < rows; base += 8) {
        std::uint8_t bits = 0;
        const std::size_t end = std::min<std::size_t>(8, rows - base);
        for (std::size_t k = 0; k < end; ++k)
            bits |= static_cast<std::uint8_t>(valid(base + k) ? 1u << k : 0u);
        nulls += static_cast<std::int64_t>(end) - std::popcount(bits);
        column.validity[base / 8] = bits;
    }
    column.null_count = nulls;
}

// A column of byte values: the lengths summed first, so the bytes are
// copied once into a buffer of their exact size.
template <typename Length, typename Bytes>
void byte_column(arrow_column & column, std::size_t rows, Length && length_of, Bytes && bytes_of)
{
    std::size_t total = 0;
    for (std::size_t r = 0; r < rows; ++r)
        total += length_of(r);
    if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw api_exception(yvo_e_internal_local, log::level::error,
                            "Arrow error: column '{}' holds more than 2 GiB of bytes in one block", column.name);
    column.offsets.resize(rows + 1);
    std::uint8_t * out = allocate_data(column, total);
    std::int32_t end = 0;
    column.offsets[0] = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t length = length_of(r);
        if (length != 0) std::memcpy(out + end, bytes_of(r), length);
        end += static_cast<std::int32_t>(length);
        column.offsets[r + 1] = end;
    }
    set_validity(column, rows, [&](std::size_t r) { return column.offsets[r + 1] != column.offsets[r]; });
}

// One column of the flat block as Arrow buffers, with the nulls of the
// Arrow output: NaN, the smallest integer, the null timestamp and empty
// byte strings are null; "$table" and "$timestamp" never are.
std::unique_ptr<arrow_column> convert(const yvo_exp_batch_push_column_t & source, const yvo_timespec_t * times,
                                      std::size_t rows, bool special)
{
    auto column = std::make_unique<arrow_column>();
    column->name = source.name;
    column->format = arrow_format_of(static_cast<kernel::column_type>(source.data_type));
    column->nullable = !special;
    column->validity.resize((rows + 7) / 8);
    switch (source.data_type) {
    case yvo_ts_column_double: {
        const auto * values = static_cast<const double *>(source.data);
        std::memcpy(allocate_data(*column, rows * 8), values, rows * 8);
        set_validity(*column, rows, [&](std::size_t r) { return !std::isnan(values[r]); });
        break;
    }
    case yvo_ts_column_int64: {
        const auto * values = static_cast<const std::int64_t *>(source.data);
        std::memcpy(allocate_data(*column, rows * 8), values, rows * 8);
        set_validity(*column, rows, [&](std::size_t r) { return values[r] != simd::int64_null; });
        break;
    }
    case yvo_ts_column_timestamp: {
        const auto * values = special ? times : static_cast<const yvo_timespec_t *>(source.data);
        auto is_valid = [&](std::size_t r) {
            return special || values[r].tv_sec != simd::int64_null || values[r].tv_nsec != simd::int64_null;
        };
        auto * out = reinterpret_cast<std::int64_t *>(allocate_data(*column, rows * 8));
        for (std::size_t r = 0; r < rows; ++r)
            out[r] = is_valid(r) ? nanoseconds_of(values[r]) : std::int64_t{0};
        set_validity(*column, rows, is_valid);
        break;
    }
    case yvo_ts_column_blob: {
        const auto * values = static_cast<const yvo_blob_t *>(source.data);
        byte_column(
            *column, rows,
            [&](std::size_t r) { return values[r].content == nullptr ? std::size_t{0} : values[r].content_length; },
            [&](std::size_t r) { return values[r].content; });
        break;
    }
    default: {
        const auto * values = static_cast<const yvo_string_t *>(source.data);
        byte_column(
            *column, rows,
            [&](std::size_t r) {
                std::size_t length = values[r].data == nullptr ? 0 : values[r].length;
                if (length != 0 && values[r].data[length - 1] == '\0') --length;
                return length;
            },
            [&](std::size_t r) { return values[r].data; });
        // "$table" is never null, even when empty.
        if (special) {
            std::fill(column->validity.begin(), column->validity.end(), std::uint8_t{0xFF});
            column->null_count = 0;
        }
        break;
    }
    }
    return column;
}

} // namespace

std::string_view arrow_format_of(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_: return "g";
    case kernel::column_type::int64: return "l";
    case kernel::column_type::timestamp: return "tsn:";
    case kernel::column_type::blob: return "z";
    default: return "u";
    }
}

yvo_error_t bulk_reader::get_data(ArrowArrayStream *& stream, std::size_t row_count)
{
    stream = nullptr;
    if (const auto code = prepare_data(row_count); is_failure(code)) return code;
    std::vector<consumption> consumed;
    auto * block = build_block(row_count, consumed);
    if (block == nullptr) return yvo_e_iterator_end;
    auto & objects = _handle->objects();
    // The flat block is only the source: it goes whatever happens, and the
    // rows count as consumed only once the stream exists.
    struct drop_block
    {
        objects_tracker & objects;
        const void * block;
        ~drop_block() { objects.release(block); }
    } dropped{objects, block};

    const auto batch = std::make_shared<arrow_batch>();
    batch->rows = static_cast<std::int64_t>(block->row_count);
    const auto & outputs = _columns_given ? _output_columns : _columns;
    for (std::size_t c = 0; c < block->column_count; ++c) {
        // Without named columns the block starts with "$table" and keeps the
        // row times beside its columns; the Arrow table has one column per
        // output column, so "$timestamp" follows "$table".
        const bool special = _columns_given ? outputs[c].index < 0 : c == 0;
        batch->columns.push_back(convert(block->columns[c], block->timestamps, block->row_count, special));
        if (!_columns_given && c == 0) {
            const yvo_exp_batch_push_column_t times{"$timestamp", yvo_ts_column_timestamp, block->timestamps};
            batch->columns.push_back(convert(times, block->timestamps, block->row_count, true));
        }
    }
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
    objects.track(address, any_unique_ptr{std::move(holder)}, "bulk reader arrow content");
    for (const auto & step : consumed)
        step.reader->consume(step.rows, step.next);
    stream = address;
    return yvo_e_ok;
}

} // namespace yvo::client

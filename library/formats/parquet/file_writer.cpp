#include "formats/parquet/file_writer.hpp"
#include "time/ascii_digit.hpp"

#include "formats/arrow/builders.hpp"
#include "formats/parquet/columns_side_by_side.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/page_codecs.hpp"
#include "formats/parquet/thrift_compact.hpp"
#include "util/scheduler_handoff.hpp"

#include <fmt/format.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace yvo::formats::parquet {

namespace {

// Keeps the definition levels of one page small whatever the value sizes.
constexpr std::int64_t max_page_rows = 1 << 20;

[[noreturn]] void refuse_column_layout(const std::string & message)
{
    throw formats::arrow::status_error(formats::arrow::status_code::invalid, message);
}

} // namespace

// How a value of the Arrow array becomes a PLAIN value.
enum class writer_plain_form : std::uint8_t
{
    bit,           // booleans, packed
    copy,          // `width` bytes as they are
    widen_8,       // 8-bit integer to INT32
    widen_16,      // 16-bit integer to INT32
    times_1000_32, // seconds to milliseconds, 32-bit
    times_1000_64, // seconds to milliseconds, 64-bit
    days_of_ms,    // date64 milliseconds to date32 days
    bytes,         // length-prefixed byte array
    none,          // the null type: no values at all
};

struct writer_column_layout
{
    schema_element element;
    writer_plain_form form = writer_plain_form::copy;
    // Bytes per value of the Arrow array (fixed-width forms).
    std::size_t width = 0;
};

namespace {

logical_type integer_logical_type(std::int8_t bits, bool is_signed)
{
    logical_type l;
    l.kind = logical_type::integer;
    l.bit_width = bits;
    l.is_signed = is_signed;
    return l;
}

logical_type time_logical_type(std::int16_t kind, std::int16_t unit, bool utc)
{
    logical_type l;
    l.kind = kind;
    l.unit = unit;
    l.adjusted_to_utc = utc;
    return l;
}

writer_column_layout column_layout_of(const column_spec & declared)
{
    const std::string_view f = declared.format;
    writer_column_layout c;
    schema_element & e = c.element;
    e.name = declared.name;
    e.repetition_type = optional;
    auto set = [&](std::int32_t physical, writer_plain_form form, std::size_t width) {
        e.type = physical;
        c.form = form;
        c.width = width;
    };
    auto integer = [&](std::int32_t physical, writer_plain_form form, std::size_t width, std::int8_t bits,
                       bool is_signed, std::int32_t converted) {
        set(physical, form, width);
        e.logical = integer_logical_type(bits, is_signed);
        e.converted_type = converted;
    };
    if (f == "b")
        set(boolean, writer_plain_form::bit, 0);
    else if (f == "c")
        integer(int32, writer_plain_form::widen_8, 1, 8, true, ct_int_8);
    else if (f == "C")
        integer(int32, writer_plain_form::widen_8, 1, 8, false, ct_uint_8);
    else if (f == "s")
        integer(int32, writer_plain_form::widen_16, 2, 16, true, ct_int_16);
    else if (f == "S")
        integer(int32, writer_plain_form::widen_16, 2, 16, false, ct_uint_16);
    else if (f == "i")
        set(int32, writer_plain_form::copy, 4);
    else if (f == "I")
        integer(int32, writer_plain_form::copy, 4, 32, false, ct_uint_32);
    else if (f == "l")
        set(int64, writer_plain_form::copy, 8);
    else if (f == "L")
        integer(int64, writer_plain_form::copy, 8, 64, false, ct_uint_64);
    else if (f == "f")
        set(float_, writer_plain_form::copy, 4);
    else if (f == "g")
        set(double_, writer_plain_form::copy, 8);
    else if (f == "u") {
        set(byte_array, writer_plain_form::bytes, 0);
        e.logical.kind = logical_type::string;
        e.converted_type = ct_utf8;
    } else if (f == "z")
        set(byte_array, writer_plain_form::bytes, 0);
    else if (f == "n") {
        set(int32, writer_plain_form::none, 0);
        e.logical.kind = logical_type::unknown;
    } else if (f.starts_with("w:")) {
        int length = 0;
        const auto digits = f.substr(2);
        for (char ch : digits) {
            if (!util::is_digit(ch) || length > (1 << 20))
                refuse_column_layout(fmt::format("Parquet writer: bad format '{}'", f));
            length = length * 10 + (ch - '0');
        }
        if (digits.empty() || length <= 0 || length > (1 << 20))
            refuse_column_layout(fmt::format("Parquet writer: bad format '{}'", f));
        set(fixed_len_byte_array, writer_plain_form::copy, static_cast<std::size_t>(length));
        e.type_length = length;
    } else if (f == "tdD" || f == "tdm") {
        set(int32, f == "tdD" ? writer_plain_form::copy : writer_plain_form::days_of_ms, f == "tdD" ? 4 : 8);
        e.logical.kind = logical_type::date;
        e.converted_type = ct_date;
    } else if (f == "tts" || f == "ttm") {
        set(int32, f == "tts" ? writer_plain_form::times_1000_32 : writer_plain_form::copy, 4);
        e.logical = time_logical_type(logical_type::time, 1, false);
        e.converted_type = ct_time_millis;
    } else if (f == "ttu" || f == "ttn") {
        set(int64, writer_plain_form::copy, 8);
        e.logical = time_logical_type(logical_type::time, f == "ttu" ? 2 : 3, false);
        if (f == "ttu") e.converted_type = ct_time_micros;
    } else if (f.size() >= 4 && f.starts_with("ts") && f[3] == ':') {
        const bool utc = f.size() > 4;
        std::int16_t unit = 0;
        switch (f[2]) {
        case 's': // seconds have no unit of their own in the format: milliseconds
        case 'm':
            unit = 1;
            break;
        case 'u':
            unit = 2;
            break;
        case 'n':
            unit = 3;
            break;
        default:
            refuse_column_layout(fmt::format("Parquet writer: bad format '{}'", f));
        }
        set(int64, f[2] == 's' ? writer_plain_form::times_1000_64 : writer_plain_form::copy, 8);
        e.logical = time_logical_type(logical_type::timestamp, unit, utc);
        if (unit == 1) e.converted_type = ct_timestamp_millis;
        if (unit == 2) e.converted_type = ct_timestamp_micros;
    } else {
        refuse_column_layout(
            fmt::format("Parquet writer cannot write column '{}' of format '{}'", declared.name, f));
    }
    return c;
}

bool slot_is_valid(const column_view & v, std::int64_t row) noexcept
{
    if (v.validity == nullptr) return true;
    const std::int64_t slot = v.offset + row;
    return (v.validity[slot >> 3] >> (slot & 7)) & 1;
}

void append_uleb(std::vector<std::uint8_t> & out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

template <typename T> void append_le(std::vector<std::uint8_t> & out, T value)
{
    const auto * bytes = reinterpret_cast<const std::uint8_t *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T> T load_slot(const void * values, std::int64_t slot)
{
    T value;
    std::memcpy(&value,
                static_cast<const std::uint8_t *>(values) + slot * static_cast<std::int64_t>(sizeof(T)),
                sizeof(T));
    return value;
}

} // namespace

// A page closed but not yet in its chunk: its bytes before and after the
// codec. Pages are compressed on the oneTBB workers while the rows after
// them are encoded; the chunk takes them in order once its row group ends.
struct writer_page
{
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> packed;
    // The page header, once the page is compressed.
    std::vector<std::uint8_t> header;
    std::int32_t values = 0;
    bool compressing = false;
    std::exception_ptr failure;
};

// The pages of one column of the open row group.
struct file_writer_column
{
    column_spec declared;
    writer_column_layout layout;
    // The page being filled.
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> values;
    std::int64_t page_booleans = 0;
    bool page_has_null = false;
    // The closed pages of the row group, in order.
    std::vector<std::unique_ptr<writer_page>> pages;
    // The bytes of the chunk's pages with their headers, before and after
    // the codec, and their values.
    std::int64_t chunk_bytes = 0;
    std::int64_t chunk_uncompressed = 0;
    std::int64_t chunk_values = 0;
};

namespace {

void append_plain_value(file_writer_column & c, const column_view & v, std::int64_t row)
{
    const std::int64_t slot = v.offset + row;
    auto & out = c.values;
    switch (c.layout.form) {
    case writer_plain_form::bit: {
        const bool bit = (static_cast<const std::uint8_t *>(v.values)[slot >> 3] >> (slot & 7)) & 1;
        if ((c.page_booleans & 7) == 0) out.push_back(0);
        if (bit) out.back() |= static_cast<std::uint8_t>(1u << (c.page_booleans & 7));
        ++c.page_booleans;
        return;
    }
    case writer_plain_form::copy: {
        const auto * p =
            static_cast<const std::uint8_t *>(v.values) + slot * static_cast<std::int64_t>(c.layout.width);
        out.insert(out.end(), p, p + c.layout.width);
        return;
    }
    case writer_plain_form::widen_8:
        if (c.layout.element.logical.is_signed)
            append_le<std::int32_t>(out, load_slot<std::int8_t>(v.values, slot));
        else
            append_le<std::int32_t>(out, load_slot<std::uint8_t>(v.values, slot));
        return;
    case writer_plain_form::widen_16:
        if (c.layout.element.logical.is_signed)
            append_le<std::int32_t>(out, load_slot<std::int16_t>(v.values, slot));
        else
            append_le<std::int32_t>(out, load_slot<std::uint16_t>(v.values, slot));
        return;
    case writer_plain_form::times_1000_32:
        append_le<std::uint32_t>(out, load_slot<std::uint32_t>(v.values, slot) * 1000u);
        return;
    case writer_plain_form::times_1000_64:
        append_le<std::uint64_t>(out, load_slot<std::uint64_t>(v.values, slot) * 1000u);
        return;
    case writer_plain_form::days_of_ms: {
        const std::int64_t ms = load_slot<std::int64_t>(v.values, slot);
        std::int64_t days = ms / 86400000;
        if (ms % 86400000 < 0) --days;
        append_le<std::int32_t>(out, static_cast<std::int32_t>(days));
        return;
    }
    case writer_plain_form::bytes: {
        const std::int32_t begin = v.offsets[row];
        const std::int32_t end = v.offsets[row + 1];
        if (begin < 0 || end < begin)
            refuse_column_layout(fmt::format("Parquet writer: column '{}' has bad offsets", c.declared.name));
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(end - begin));
        if (end == begin) return;
        const auto * p = static_cast<const std::uint8_t *>(v.values) + begin;
        out.insert(out.end(), p, p + (end - begin));
        return;
    }
    case writer_plain_form::none:
        return;
    }
}

// The definition levels of a page: one RLE run when every row has a value,
// else one bit-packed run (padded to a whole group of 8).
void encode_definition_levels(const file_writer_column & c, std::vector<std::uint8_t> & out)
{
    const std::size_t count = c.levels.size();
    std::vector<std::uint8_t> runs;
    if (!c.page_has_null) {
        append_uleb(runs, static_cast<std::uint64_t>(count) << 1);
        runs.push_back(1);
    } else {
        const std::size_t groups = (count + 7) / 8;
        append_uleb(runs, static_cast<std::uint64_t>(groups) << 1 | 1);
        const std::size_t start = runs.size();
        runs.resize(start + groups, 0);
        for (std::size_t i = 0; i < count; ++i)
            if (c.levels[i]) runs[start + (i >> 3)] |= static_cast<std::uint8_t>(1u << (i & 7));
    }
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(runs.size()));
    out.insert(out.end(), runs.begin(), runs.end());
}

} // namespace

codec codec_of_option(std::int32_t value) noexcept
{
    switch (value) {
    case 1:
        return codec::gzip;
    case 2:
        return codec::brotli;
    case 3:
        return codec::zstd;
    case 4:
        return codec::lz4_raw;
    case 5:
        return codec::uncompressed;
    default:
        return codec::snappy;
    }
}

column_view view_of(const formats::arrow::array_data & data) noexcept
{
    column_view v;
    v.format = data.format;
    v.length = data.length;
    v.validity = data.null_count == 0 || data.validity.empty() ? nullptr : data.validity.data();
    v.offsets = data.offsets.empty() ? nullptr : data.offsets.data();
    v.values = data.values.data();
    return v;
}

column_view view_of(const ArrowSchema & field, const ArrowArray & array)
{
    column_view v;
    if (field.format == nullptr || field.dictionary != nullptr)
        refuse_column_layout("Parquet writer: column without a plain format");
    v.format = field.format;
    v.length = array.length;
    v.offset = array.offset;
    if (v.format == "n") return v;
    const bool variable = v.format == "u" || v.format == "z";
    if (array.n_buffers != (variable ? 3 : 2) || array.buffers == nullptr)
        refuse_column_layout(
            fmt::format("Parquet writer: column '{}' lacks its buffers", field.name ? field.name : ""));
    v.validity = array.null_count == 0 ? nullptr : static_cast<const std::uint8_t *>(array.buffers[0]);
    if (variable) {
        v.offsets = static_cast<const std::int32_t *>(array.buffers[1]);
        if (v.offsets != nullptr) v.offsets += array.offset;
        v.values = array.buffers[2];
    } else {
        v.values = array.buffers[1];
    }
    return v;
}

struct file_writer::state
{
    byte_sink & sink;
    writer_options options;
    std::vector<file_writer_column> columns;
    file_metadata footer;
    std::uint64_t position = 0;
    std::int64_t group_rows = 0;
    bool closed = false;
    tbb::task_group compressing;
    util::scheduler_handoff compressing_handoff;

    state(byte_sink & to, writer_options given) : sink{to}, options{std::move(given)} {}
    state(const state &) = delete;
    state & operator=(const state &) = delete;

    void emit(const void * bytes, std::size_t length)
    {
        sink.write(bytes, length);
        position += length;
    }

    // Closes the page being filled: its levels and values become the body
    // a worker compresses.
    void close_page(file_writer_column & c)
    {
        if (c.levels.empty()) return;
        auto page = std::make_unique<writer_page>();
        page->body.reserve(c.values.size() + c.levels.size() / 8 + 16);
        encode_definition_levels(c, page->body);
        page->body.insert(page->body.end(), c.values.begin(), c.values.end());
        if (page->body.size() > static_cast<std::size_t>(INT32_MAX))
            refuse_column_layout("Parquet writer: page larger than 2 GiB");
        page->values = static_cast<std::int32_t>(c.levels.size());
        c.pages.push_back(std::move(page));
        c.levels.clear();
        c.values.clear();
        c.page_booleans = 0;
        c.page_has_null = false;
    }

    // Hands the pages closed since the last call to the workers.
    void compress_closed_pages()
    {
        std::vector<tbb::task_handle> tasks;
        for (file_writer_column & c : columns)
            for (const auto & page : c.pages) {
                if (page->compressing) continue;
                page->compressing = true;
                writer_page * p = page.get();
                tasks.push_back(compressing_handoff.defer(compressing, [this, p] {
                    try {
                        compress(options.compression, options.level, p->body, p->packed);
                    } catch (...) {
                        p->failure = std::current_exception();
                    }
                }));
            }
        util::scheduler_handoff::hand_out();
        for (tbb::task_handle & task : tasks)
            compressing.run(std::move(task));
    }

    // The headers of the column's compressed pages, and the sizes of its
    // chunk; the first page that failed to compress throws.
    void frame_pages(file_writer_column & c)
    {
        for (const auto & page : c.pages) {
            if (page->failure) std::rethrow_exception(page->failure);
            if (page->packed.size() > static_cast<std::size_t>(INT32_MAX))
                refuse_column_layout("Parquet writer: page larger than 2 GiB");
            page_header header;
            header.type = data_page;
            header.uncompressed_page_size = static_cast<std::int32_t>(page->body.size());
            header.compressed_page_size = static_cast<std::int32_t>(page->packed.size());
            header.data = data_page_header{page->values, plain, rle, rle};
            thrift::compact_writer out;
            encode(out, header);
            page->header = std::move(out.bytes());
            c.chunk_bytes += static_cast<std::int64_t>(page->header.size() + page->packed.size());
            c.chunk_uncompressed += static_cast<std::int64_t>(page->header.size() + page->body.size());
            c.chunk_values += page->values;
        }
    }

    void flush_row_group()
    {
        if (group_rows == 0) return;
        row_group group;
        group.num_rows = group_rows;
        for (file_writer_column & c : columns)
            close_page(c);
        compress_closed_pages();
        compressing.wait();
        compressing_handoff.take_back();
        for (file_writer_column & c : columns)
            frame_pages(c);
        for (file_writer_column & c : columns) {
            column_metadata meta;
            meta.type = *c.layout.element.type;
            meta.encodings = {plain, rle};
            meta.path_in_schema = {c.declared.name};
            meta.codec = static_cast<std::int32_t>(options.compression);
            meta.num_values = c.chunk_values;
            meta.total_uncompressed_size = c.chunk_uncompressed;
            meta.total_compressed_size = c.chunk_bytes;
            meta.data_page_offset = static_cast<std::int64_t>(position);
            for (const auto & page : c.pages) {
                emit(page->header.data(), page->header.size());
                emit(page->packed.data(), page->packed.size());
            }
            c.pages.clear();
            group.total_byte_size += c.chunk_uncompressed;
            column_chunk chunk;
            chunk.meta_data = std::move(meta);
            group.columns.push_back(std::move(chunk));
            c.chunk_bytes = 0;
            c.chunk_uncompressed = 0;
            c.chunk_values = 0;
        }
        footer.num_rows += group_rows;
        footer.row_groups.push_back(std::move(group));
        group_rows = 0;
    }

    // Text rows from `row` on, without nulls, up to the one that fills the
    // page, or before the first whose offsets are bad: each value its
    // length and its bytes. Returns how many rows it took.
    std::int64_t append_text_run(file_writer_column & c, const column_view & v, std::int64_t row,
                                 std::int64_t end)
    {
        const std::int64_t most =
            std::min(end - row, max_page_rows - static_cast<std::int64_t>(c.levels.size()));
        const std::size_t start = c.values.size();
        std::size_t bytes = 0;
        std::int64_t run = 0;
        while (run < most) {
            const std::int32_t begin = v.offsets[row + run];
            const std::int32_t stop = v.offsets[row + run + 1];
            if (begin < 0 || stop < begin) break;
            bytes += 4 + static_cast<std::size_t>(stop - begin);
            ++run;
            if (start + bytes >= options.page_bytes) break;
        }
        if (run == 0) return 0;
        c.levels.insert(c.levels.end(), static_cast<std::size_t>(run), 1);
        c.values.resize(start + bytes);
        std::uint8_t * out = c.values.data() + start;
        const auto * text = static_cast<const std::uint8_t *>(v.values);
        for (std::int64_t r = row; r < row + run; ++r) {
            const auto length = static_cast<std::uint32_t>(v.offsets[r + 1] - v.offsets[r]);
            std::memcpy(out, &length, 4);
            if (length != 0) std::memcpy(out + 4, text + v.offsets[r], length);
            out += 4 + length;
        }
        return run;
    }

    // Rows [first, first + count) of one column. A page closes after the
    // row that brings its values to the page size or its rows to the most
    // a page holds; values of the same width without nulls go in runs that
    // end there.
    void append_column_rows(file_writer_column & c, const column_view & v, std::int64_t first,
                            std::int64_t count)
    {
        const std::int64_t end = first + count;
        const bool in_runs = c.layout.form == writer_plain_form::copy && v.validity == nullptr;
        const bool in_text_runs = c.layout.form == writer_plain_form::bytes && v.validity == nullptr;
        const std::size_t width = c.layout.width;
        for (std::int64_t row = first; row < end;) {
            if (in_text_runs) {
                if (const std::int64_t run = append_text_run(c, v, row, end); run != 0) {
                    row += run;
                    if (c.values.size() >= options.page_bytes ||
                        static_cast<std::int64_t>(c.levels.size()) >= max_page_rows)
                        close_page(c);
                    continue;
                }
                // A row whose offsets are bad: refused below, as one row.
            }
            if (in_runs) {
                const std::size_t room =
                    options.page_bytes > c.values.size() ? options.page_bytes - c.values.size() : 0;
                const std::size_t to_fill = room / width + (room % width != 0 ? 1 : 0);
                const std::int64_t run =
                    std::min({static_cast<std::int64_t>(std::min<std::size_t>(
                                  std::max<std::size_t>(to_fill, 1), static_cast<std::size_t>(end - row))),
                              max_page_rows - static_cast<std::int64_t>(c.levels.size())});
                c.levels.insert(c.levels.end(), static_cast<std::size_t>(run), 1);
                const auto * bytes = static_cast<const std::uint8_t *>(v.values) +
                                     (v.offset + row) * static_cast<std::int64_t>(width);
                c.values.insert(c.values.end(), bytes, bytes + run * static_cast<std::int64_t>(width));
                row += run;
            } else {
                const bool valid = c.layout.form != writer_plain_form::none && slot_is_valid(v, row);
                c.levels.push_back(valid ? 1 : 0);
                if (valid)
                    append_plain_value(c, v, row);
                else
                    c.page_has_null = true;
                ++row;
            }
            if (c.values.size() >= options.page_bytes ||
                static_cast<std::int64_t>(c.levels.size()) >= max_page_rows)
                close_page(c);
        }
    }

    // The columns side by side on the oneTBB workers; when several fail,
    // the first column's failure is thrown.
    void append_rows(std::span<const column_view> views, std::int64_t first, std::int64_t count)
    {
        for_each_column_side_by_side(
            columns.size(), [&](std::size_t i) { append_column_rows(columns[i], views[i], first, count); });
        compress_closed_pages();
        group_rows += count;
    }

    ~state()
    {
        // Pages still being compressed when the writer goes (after a
        // failure) are waited for; what they found no longer matters.
        compressing.cancel();
        compressing.wait();
    }
};

file_writer::file_writer(byte_sink & sink, std::vector<column_spec> columns, writer_options options)
    : state_{std::make_unique<state>(sink, std::move(options))}
{
    if (state_->options.compression != codec::uncompressed && state_->options.compression != codec::snappy &&
        state_->options.compression != codec::gzip && state_->options.compression != codec::brotli &&
        state_->options.compression != codec::zstd && state_->options.compression != codec::lz4_raw)
        refuse_column_layout("Parquet writer cannot compress with " +
                             codec_name(static_cast<std::int32_t>(state_->options.compression)));
    if (state_->options.row_group_rows <= 0) state_->options.row_group_rows = 1;
    if (state_->options.page_bytes == 0) state_->options.page_bytes = 1;
    schema_element root;
    root.name = "schema";
    root.num_children = static_cast<std::int32_t>(columns.size());
    state_->footer.schema.push_back(root);
    for (auto & declared : columns) {
        file_writer_column c;
        c.layout = column_layout_of(declared);
        c.declared = std::move(declared);
        state_->footer.schema.push_back(c.layout.element);
        state_->columns.push_back(std::move(c));
    }
    if (!state_->options.created_by.empty()) state_->footer.created_by = state_->options.created_by;
    state_->emit(file_magic, sizeof file_magic);
}

file_writer::~file_writer() = default;

void file_writer::write(std::span<const column_view> views, std::int64_t rows)
{
    state & s = *state_;
    if (s.closed) refuse_column_layout("Parquet writer is closed");
    if (views.size() != s.columns.size())
        refuse_column_layout(fmt::format("Parquet writer: batch of {} columns for a file of {}", views.size(),
                                         s.columns.size()));
    for (std::size_t i = 0; i < views.size(); ++i) {
        const column_view & v = views[i];
        const file_writer_column & c = s.columns[i];
        if (v.format != c.declared.format)
            refuse_column_layout(
                fmt::format("Parquet writer: column '{}' changes its format from '{}' to '{}'",
                            c.declared.name, c.declared.format, v.format));
        if (v.length < rows || v.offset < 0)
            refuse_column_layout(
                fmt::format("Parquet writer: column '{}' is shorter than its batch", c.declared.name));
        const bool text = c.layout.form == writer_plain_form::bytes;
        bool needs_values = c.layout.form != writer_plain_form::none && rows > 0;
        // A byte array's buffer of values may be absent when its rows hold
        // no byte of it (every value NULL or empty), as the Arrow layout
        // allows for a buffer of size 0.
        if (needs_values && text && v.values == nullptr && v.offsets != nullptr)
            needs_values = !std::all_of(v.offsets, v.offsets + rows + 1,
                                        [&](std::int32_t at) { return at == v.offsets[0]; });
        if ((needs_values && v.values == nullptr) || (text && rows > 0 && v.offsets == nullptr))
            refuse_column_layout(
                fmt::format("Parquet writer: column '{}' lacks its buffers", c.declared.name));
    }
    std::int64_t first = 0;
    while (first < rows) {
        const std::int64_t count = std::min(rows - first, s.options.row_group_rows - s.group_rows);
        s.append_rows(views, first, count);
        first += count;
        if (s.group_rows >= s.options.row_group_rows) s.flush_row_group();
    }
}

void file_writer::write(const formats::arrow::record_batch & batch)
{
    std::vector<column_view> views;
    views.reserve(batch.columns.size());
    for (const auto & column : batch.columns)
        views.push_back(view_of(*column));
    write(views, batch.num_rows);
}

void file_writer::close()
{
    state & s = *state_;
    if (s.closed) return;
    s.flush_row_group();
    thrift::compact_writer out;
    encode(out, s.footer);
    const auto & bytes = out.bytes();
    s.emit(bytes.data(), bytes.size());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    s.emit(&length, 4);
    s.emit(file_magic, sizeof file_magic);
    s.closed = true;
}

} // namespace yvo::formats::parquet

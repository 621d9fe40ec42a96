// One column chunk of a row group, page by page, into one Arrow array.

#include "formats/parquet/file_reader.hpp"

#include "formats/parquet/format_error.hpp"
#include "formats/parquet/page_codecs.hpp"
#include "formats/parquet/value_decoders.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace yvo::formats::parquet {

namespace {

// The first of the byte-array values from `from` on that is not UTF-8, if
// any. The values are checked as one text, and then their starts: a valid
// text cut where no sequence continues gives valid pieces.
std::optional<std::size_t> first_value_not_utf8(const column_values & values, std::size_t from)
{
    const std::size_t count = values.count();
    if (from >= count) return std::nullopt;
    const std::span<const std::uint8_t> bytes = values.bytes();
    const std::size_t begin = values.begin_of(from);
    const auto text_of = [&](std::size_t first, std::size_t end) {
        return std::string_view{reinterpret_cast<const char *>(bytes.data()) + first, end - first};
    };
    const auto continues = [](std::uint8_t byte) { return (byte & 0xC0) == 0x80; };
    bool whole = util::is_valid_utf8(text_of(begin, values.ends()[count - 1]));
    for (std::size_t i = from + 1; whole && i < count; ++i) {
        const std::size_t start = values.begin_of(i);
        whole = start == values.ends()[i] || !continues(bytes[start]);
    }
    if (whole) return std::nullopt;
    for (std::size_t i = from; i < count; ++i)
        if (!util::is_valid_utf8(text_of(values.begin_of(i), values.ends()[i]))) return i;
    return std::nullopt;
}

// The pages of one chunk, decoded into definition levels (one byte per row,
// 1 when the row has a value) and the non-null values.
class chunk_decoder
{
  public:
    chunk_decoder(const leaf_column & leaf, const column_metadata & meta, std::int64_t first_row,
                  std::int64_t rows, const reader_limits & limits)
        : leaf_{leaf}, meta_{meta}, first_row_{first_row}, rows_{rows}, limits_{limits},
          values_{physical_width(leaf.physical, leaf.type_length), limits.max_column_bytes},
          text_{leaf.format == "u" && leaf.physical == byte_array}
    {
        defined_.reserve(static_cast<std::size_t>(rows));
        // Room for every row's value, as far as the chunk's stated size can
        // hold them, saves growing the values page after page.
        const std::size_t stated =
            meta.total_uncompressed_size > 0 ? static_cast<std::size_t>(meta.total_uncompressed_size) : 0;
        const std::size_t width = std::max<std::size_t>(values_.width(), 4);
        values_.reserve(std::min(static_cast<std::size_t>(rows), stated / width));
    }

    void read(std::span<const std::uint8_t> chunk)
    {
        std::size_t position = 0;
        for (std::size_t page = 1;
             position < chunk.size() && static_cast<std::int64_t>(defined_.size()) < rows_; ++page) {
            try {
                read_page(chunk, position);
            } catch (...) {
                fail_within(fmt::format("page {}", page));
            }
        }
        if (static_cast<std::int64_t>(defined_.size()) != rows_)
            fail(fmt::format("Parquet column '{}' holds {} values in a row group of {} rows", leaf_.name,
                             defined_.size(), rows_));
    }

    const std::vector<std::uint8_t> & defined() const noexcept { return defined_; }
    column_values & values() noexcept { return values_; }

  private:
    // The page at `position`, its header and its body; `position` moves
    // past it.
    void read_page(std::span<const std::uint8_t> chunk, std::size_t & position)
    {
        std::size_t header_size = 0;
        const page_header header = decode_page_header(chunk.subspan(position), header_size);
        position += header_size;
        if (static_cast<std::size_t>(header.compressed_page_size) > chunk.size() - position)
            fail(fmt::format("Parquet page of column '{}' runs past its column chunk", leaf_.name));
        if (header.uncompressed_page_size > limits_.max_page_bytes)
            fail(fmt::format("Parquet page of {} bytes is too large", header.uncompressed_page_size));
        const auto body = chunk.subspan(position, static_cast<std::size_t>(header.compressed_page_size));
        position += body.size();
        // Where the writer gave a checksum, damaged bytes are found before
        // they decode into other values.
        if (header.crc && page_crc(body) != *header.crc)
            fail(fmt::format("Parquet page of column '{}' does not match its CRC-32: its bytes are damaged",
                             leaf_.name));
        switch (header.type) {
        case dictionary_page:
            read_dictionary(header, body);
            break;
        case data_page:
            read_page_v1(header, body);
            break;
        case data_page_v2:
            read_page_v2(header, body);
            break;
        default:
            break; // index pages and kinds unknown here carry no rows
        }
    }

    // The page's bytes: the body itself when it is not compressed, else the
    // body decompressed into room the pages of the chunk share (each page
    // is decoded before the next is read).
    std::span<const std::uint8_t> decompressed(std::span<const std::uint8_t> body, std::int32_t size)
    {
        if (meta_.codec == static_cast<std::int32_t>(codec::uncompressed)) {
            if (body.size() != static_cast<std::size_t>(size))
                fail(fmt::format("Parquet uncompressed page of column '{}' states two sizes", leaf_.name));
            return body;
        }
        const auto length = static_cast<std::size_t>(size);
        page_.clear();
        const std::span<std::uint8_t> out{reinterpret_cast<std::uint8_t *>(page_.extend(length)), length};
        decompress(meta_.codec, body, out);
        return out;
    }

    void read_dictionary(const page_header & header, std::span<const std::uint8_t> body)
    {
        if (!header.dictionary) fail("Parquet dictionary page without its header");
        if (dictionary_ || !defined_.empty())
            fail("Parquet dictionary page that is not the first page of its chunk");
        const auto & d = *header.dictionary;
        if (d.encoding != plain && d.encoding != plain_dictionary)
            fail("Parquet dictionary page is not PLAIN");
        if (d.num_values < 0) fail("Parquet dictionary page with a negative count");
        const auto bytes = decompressed(body, header.uncompressed_page_size);
        dictionary_.emplace(values_.width(), limits_.max_column_bytes);
        decode_plain(bytes, leaf_.physical, static_cast<std::size_t>(d.num_values), *dictionary_);
        // The pages that index it copy its texts: each is checked once here.
        if (text_)
            if (const auto bad = first_value_not_utf8(*dictionary_, 0))
                fail(fmt::format("Invalid UTF-8 text in value {} of the dictionary", *bad + 1));
    }

    // A text column holds UTF-8 text, as the file declares: the values a
    // page added are checked, and the first that is not UTF-8 named by its
    // row in the file.
    void check_text_values(std::size_t from) const
    {
        const auto bad = first_value_not_utf8(values_, from);
        if (!bad) return;
        std::size_t defined = 0;
        std::size_t row = 0;
        for (; row < defined_.size(); ++row)
            if (defined_[row] != 0 && defined++ == *bad) break;
        fail(fmt::format("Invalid UTF-8 text in row {} of the file",
                         first_row_ + static_cast<std::int64_t>(row) + 1));
    }

    // Appends `count` levels; returns how many are defined.
    std::size_t take_levels(const std::uint32_t * levels, std::size_t count)
    {
        std::uint32_t highest = 0;
        std::size_t defined = 0;
        const std::size_t at = defined_.size();
        defined_.resize(at + count);
        std::uint8_t * out = defined_.data() + at;
        for (std::size_t i = 0; i < count; ++i) {
            highest |= levels[i];
            out[i] = static_cast<std::uint8_t>(levels[i]);
            defined += levels[i];
        }
        if (highest > 1) fail("Parquet definition level out of range for a flat column");
        return defined;
    }

    std::size_t check_count(std::int32_t num_values) const
    {
        if (num_values < 0 || num_values > rows_ - static_cast<std::int64_t>(defined_.size()))
            fail(fmt::format("Parquet page of column '{}' holds more values than its row group has rows",
                             leaf_.name));
        return static_cast<std::size_t>(num_values);
    }

    // A page of PLAIN fixed-width values of a required column is nothing
    // but its values: decompressed straight into the column's values
    // instead of into the page room and copied from there.
    bool read_plain_values_in_place(std::int32_t encoding, std::span<const std::uint8_t> packed,
                                    std::int32_t unpacked_size, std::size_t count)
    {
        const std::size_t width = values_.width();
        if (leaf_.optional || encoding != plain || width == 0 || leaf_.physical == boolean ||
            meta_.codec == static_cast<std::int32_t>(codec::uncompressed) || unpacked_size < 0 ||
            static_cast<std::size_t>(unpacked_size) / width != count ||
            static_cast<std::size_t>(unpacked_size) % width != 0)
            return false;
        decompress(meta_.codec, packed, {values_.extend_fixed(count), count * width});
        return true;
    }

    // The same for a page of an OPTIONAL column whose rows all have a value
    // (its levels one RLE run of ones): the whole page is decompressed after
    // the column's values, and its values are moved down over its levels
    // while they are still in the cache. Any other page is read the general
    // way.
    bool read_defined_plain_values_in_place(const data_page_header & d, std::span<const std::uint8_t> packed,
                                            std::int32_t unpacked_size, std::size_t count)
    {
        const std::size_t width = values_.width();
        if (!leaf_.optional || d.encoding != plain || d.definition_level_encoding != rle || width == 0 ||
            leaf_.physical == boolean || meta_.codec == static_cast<std::int32_t>(codec::uncompressed) ||
            unpacked_size < 0 || count == 0)
            return false;
        const auto size = static_cast<std::size_t>(unpacked_size);
        if (count > size / width || size > values_.bytes_left()) return false;
        // The levels' length, a run header of at most 5 bytes and its value.
        const std::size_t levels = size - count * width;
        if (levels < 6 || levels > 10) return false;
        const std::size_t start = values_.byte_count();
        std::uint8_t * at = values_.extend_bytes(size);
        decompress(meta_.codec, packed, {at, size});
        if (!is_one_run_of_ones(at, levels, count)) {
            values_.keep_bytes(start);
            return false;
        }
        std::memmove(at, at + levels, count * width);
        values_.keep_bytes(start + count * width);
        defined_.insert(defined_.end(), count, 1);
        return true;
    }

    // Whether `levels` bytes are the length of RLE levels and one run of
    // `count` ones, filling them exactly.
    static bool is_one_run_of_ones(const std::uint8_t * levels, std::size_t length,
                                   std::size_t count) noexcept
    {
        std::uint32_t stated;
        std::memcpy(&stated, levels, 4);
        if (stated != length - 4) return false;
        std::uint64_t header = 0;
        std::size_t at = 4;
        for (unsigned shift = 0; at < length - 1; shift += 7) {
            const std::uint8_t byte = levels[at++];
            header |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
            if (at == length - 1) return false;
        }
        return at == length - 1 && (header & 1) == 0 && (header >> 1) == count && levels[length - 1] == 1;
    }

    void read_page_v1(const page_header & header, std::span<const std::uint8_t> body)
    {
        if (!header.data) fail("Parquet data page without its header");
        const data_page_header & d = *header.data;
        const std::size_t count = check_count(d.num_values);
        if (read_plain_values_in_place(d.encoding, body, header.uncompressed_page_size, count)) {
            defined_.insert(defined_.end(), count, 1);
            return;
        }
        if (read_defined_plain_values_in_place(d, body, header.uncompressed_page_size, count)) return;
        const auto bytes = decompressed(body, header.uncompressed_page_size);
        std::span<const std::uint8_t> rest{bytes};
        std::size_t defined = count;
        if (leaf_.optional) {
            std::vector<std::uint32_t> levels(count);
            if (d.definition_level_encoding == rle) {
                if (rest.size() < 4) fail("Parquet definition levels lack their length");
                std::uint32_t length;
                std::memcpy(&length, rest.data(), 4);
                if (length > rest.size() - 4) fail("Parquet definition levels run past their page");
                rle_hybrid_decoder decoder{rest.subspan(4, length), 1};
                decoder.decode(levels.data(), count);
                decoder.expect_end();
                rest = rest.subspan(4 + length);
            } else if (d.definition_level_encoding == bit_packed) {
                rest = rest.subspan(decode_bit_packed_levels(rest, 1, levels.data(), count));
            } else {
                fail("Parquet definition levels in an unknown encoding");
            }
            defined = take_levels(levels.data(), count);
        } else {
            defined_.insert(defined_.end(), count, 1);
        }
        read_values(d.encoding, rest, defined);
    }

    void read_page_v2(const page_header & header, std::span<const std::uint8_t> body)
    {
        if (!header.data_v2) fail("Parquet data page v2 without its header");
        const data_page_header_v2 & d = *header.data_v2;
        const std::size_t count = check_count(d.num_values);
        if (d.num_rows != d.num_values)
            fail("Parquet data page v2 of a flat column counts rows and values apart");
        if (d.definition_levels_byte_length < 0 || d.repetition_levels_byte_length < 0)
            fail("Parquet level length is negative");
        const std::size_t levels_length = static_cast<std::size_t>(d.definition_levels_byte_length) +
                                          static_cast<std::size_t>(d.repetition_levels_byte_length);
        if (levels_length > body.size() ||
            levels_length > static_cast<std::size_t>(header.uncompressed_page_size))
            fail("Parquet levels run past their page");
        // A flat column has no repetition levels; any bytes there are skipped.
        const auto def_bytes = body.subspan(static_cast<std::size_t>(d.repetition_levels_byte_length),
                                            static_cast<std::size_t>(d.definition_levels_byte_length));
        std::size_t defined = count;
        if (leaf_.optional) {
            std::vector<std::uint32_t> levels(count);
            rle_hybrid_decoder decoder{def_bytes, 1};
            decoder.decode(levels.data(), count);
            decoder.expect_end();
            defined = take_levels(levels.data(), count);
        } else {
            defined_.insert(defined_.end(), count, 1);
        }
        if (d.num_nulls != static_cast<std::int32_t>(count - defined))
            fail("Parquet data page v2 miscounts its nulls");
        const auto packed = body.subspan(levels_length);
        const auto raw_size = header.uncompressed_page_size - static_cast<std::int32_t>(levels_length);
        if (!d.is_compressed) {
            if (packed.size() != static_cast<std::size_t>(raw_size))
                fail("Parquet uncompressed page v2 miscounts its size");
            read_values(d.encoding, packed, defined);
        } else {
            read_values(d.encoding, decompressed(packed, raw_size), defined);
        }
    }

    void read_values(std::int32_t encoding, std::span<const std::uint8_t> bytes, std::size_t count)
    {
        const std::size_t from = values_.count();
        decode_values(encoding, bytes, count);
        if (text_ && encoding != plain_dictionary && encoding != rle_dictionary) check_text_values(from);
    }

    void decode_values(std::int32_t encoding, std::span<const std::uint8_t> bytes, std::size_t count)
    {
        switch (encoding) {
        case plain:
            decode_plain(bytes, leaf_.physical, count, values_);
            return;
        case plain_dictionary:
        case rle_dictionary:
            if (!dictionary_) fail("Parquet dictionary-encoded page without a dictionary");
            decode_dictionary_indices(bytes, *dictionary_, count, values_);
            return;
        case rle:
            if (leaf_.physical != boolean) fail("Parquet RLE values on a column that is not BOOLEAN");
            decode_rle_booleans(bytes, count, values_);
            return;
        case delta_binary_packed:
            decode_delta_binary_packed(bytes, leaf_.physical, count, values_);
            return;
        case delta_length_byte_array:
            if (leaf_.physical != byte_array)
                fail("Parquet DELTA_LENGTH_BYTE_ARRAY on a column that is not BYTE_ARRAY");
            decode_delta_length_byte_array(bytes, count, values_);
            return;
        case delta_byte_array:
            if (leaf_.physical != byte_array && leaf_.physical != fixed_len_byte_array)
                fail("Parquet DELTA_BYTE_ARRAY on a column that holds no byte arrays");
            decode_delta_byte_array(bytes, count, values_);
            return;
        case byte_stream_split:
            if (leaf_.physical == boolean || leaf_.physical == byte_array || leaf_.physical == int96)
                fail("Parquet BYTE_STREAM_SPLIT on a column that cannot hold it");
            decode_byte_stream_split(bytes, count, values_);
            return;
        default:
            fail(fmt::format("Parquet encoding {} is not supported", encoding));
        }
    }

    const leaf_column & leaf_;
    const column_metadata & meta_;
    // The group's first row among the file's, counted from 0.
    std::int64_t first_row_;
    std::int64_t rows_;
    const reader_limits & limits_;
    std::vector<std::uint8_t> defined_;
    column_values values_;
    // Texts (a STRING column): every value must be UTF-8.
    bool text_;
    std::optional<column_values> dictionary_;
    formats::arrow::byte_buffer page_;
};

std::size_t arrow_value_width(conversion convert, const leaf_column & leaf)
{
    switch (convert) {
    case conversion::narrow_8:
        return 1;
    case conversion::narrow_16:
        return 2;
    case conversion::int96_nanos:
    case conversion::days_to_millis:
        return 8;
    case conversion::decimal_int:
    case conversion::decimal_bytes:
        return 16;
    default:
        return physical_width(leaf.physical, leaf.type_length);
    }
}

// Value `index` of `values` converted into `out` (arrow_value_width bytes).
void convert_physical_value(conversion convert, const column_values & values, std::size_t index,
                            std::uint8_t * out)
{
    switch (convert) {
    case conversion::narrow_8:
    case conversion::narrow_16:
        std::memcpy(out, values.fixed(index), convert == conversion::narrow_8 ? 1 : 2);
        return;
    case conversion::int96_nanos: {
        // Nanoseconds of the day, then the Julian day; 2440588 is 1970-01-01.
        std::uint64_t nanos;
        std::uint32_t day;
        std::memcpy(&nanos, values.fixed(index), 8);
        std::memcpy(&day, values.fixed(index) + 8, 4);
        const std::uint64_t result = (static_cast<std::uint64_t>(day) - 2440588u) * 86400000000000u + nanos;
        std::memcpy(out, &result, 8);
        return;
    }
    case conversion::days_to_millis: {
        std::int32_t days;
        std::memcpy(&days, values.fixed(index), 4);
        const std::int64_t millis = std::int64_t{days} * 86'400'000;
        std::memcpy(out, &millis, 8);
        return;
    }
    case conversion::decimal_int: {
        std::int64_t value;
        if (values.width() == 4) {
            std::int32_t narrow;
            std::memcpy(&narrow, values.fixed(index), 4);
            value = narrow;
        } else {
            std::memcpy(&value, values.fixed(index), 8);
        }
        const std::int64_t high = value < 0 ? -1 : 0;
        std::memcpy(out, &value, 8);
        std::memcpy(out + 8, &high, 8);
        return;
    }
    case conversion::decimal_bytes: {
        const std::uint8_t * be;
        std::size_t length;
        if (values.width() == 0) {
            be = values.bytes().data() + values.begin_of(index);
            length = values.ends()[index] - values.begin_of(index);
        } else {
            be = values.fixed(index);
            length = values.width();
        }
        if (length > 16) fail("Parquet decimal wider than 16 bytes");
        const std::uint8_t fill = length > 0 && (be[0] & 0x80) ? 0xFF : 0x00;
        std::memset(out, fill, 16);
        for (std::size_t i = 0; i < length; ++i)
            out[i] = be[length - 1 - i];
        return;
    }
    default:
        std::memcpy(out, values.fixed(index), values.width());
        return;
    }
}

// The array takes the decoded bytes over where they are already in its
// layout, so they are not copied again.
std::shared_ptr<formats::arrow::array_data>
assemble_arrow_array(const leaf_column & leaf, chunk_decoder & decoded, std::size_t max_bytes)
{
    auto data = std::make_shared<formats::arrow::array_data>();
    data->format = leaf.format;
    const auto & defined = decoded.defined();
    column_values & values = decoded.values();
    const std::size_t rows = defined.size();
    data->length = static_cast<std::int64_t>(rows);
    const std::size_t nulls = rows - values.count();
    data->null_count = static_cast<std::int64_t>(nulls);
    if (leaf.convert == conversion::null) {
        data->null_count = data->length;
        return data;
    }
    if (nulls != 0) {
        data->validity.assign((rows + 7) / 8, 0);
        for (std::size_t i = 0; i < rows; ++i)
            if (defined[i]) data->validity[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
    }
    std::size_t next = 0;
    if (leaf.convert == conversion::bits) {
        data->values.append_zeros((rows + 7) / 8);
        auto * bits = const_cast<std::uint8_t *>(reinterpret_cast<const std::uint8_t *>(data->values.data()));
        for (std::size_t i = 0; i < rows; ++i)
            if (defined[i] && *values.fixed(next++) != 0)
                bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
        return data;
    }
    if (leaf.convert == conversion::bytes) {
        data->offsets.resize(rows + 1);
        std::int32_t * offsets = data->offsets.data();
        offsets[0] = 0;
        const std::uint32_t * ends = values.ends().data();
        if (nulls == 0) {
            for (std::size_t i = 0; i < rows; ++i)
                offsets[i + 1] = static_cast<std::int32_t>(ends[i]);
        } else {
            std::int32_t end = 0;
            for (std::size_t i = 0; i < rows; ++i) {
                if (defined[i]) end = static_cast<std::int32_t>(ends[next++]);
                offsets[i + 1] = end;
            }
        }
        data->values = values.take_bytes();
        return data;
    }
    const std::size_t width = arrow_value_width(leaf.convert, leaf);
    if (width != 0 && rows > max_bytes / width)
        fail("Parquet column holds more than " + std::to_string(max_bytes) +
             " bytes of values in one row group");
    if (leaf.convert == conversion::copy && nulls == 0 && values.width() == width) {
        data->values = values.take_bytes();
        return data;
    }
    data->values.append_zeros(rows * width);
    auto * out = const_cast<std::uint8_t *>(reinterpret_cast<const std::uint8_t *>(data->values.data()));
    for (std::size_t i = 0; i < rows; ++i)
        if (defined[i]) convert_physical_value(leaf.convert, values, next++, out + i * width);
    return data;
}

} // namespace

std::shared_ptr<formats::arrow::array_data> decode_column_chunk(byte_source & source, std::uint64_t data_end,
                                                                const leaf_column & leaf,
                                                                const column_metadata & meta,
                                                                std::int64_t first_row, std::int64_t rows,
                                                                const reader_limits & limits)
{
    std::int64_t start = meta.data_page_offset;
    if (meta.dictionary_page_offset && *meta.dictionary_page_offset > 0)
        start = std::min(start, *meta.dictionary_page_offset);
    if (start < 4 || meta.total_compressed_size < 0 || static_cast<std::uint64_t>(start) > data_end ||
        static_cast<std::uint64_t>(meta.total_compressed_size) > data_end - static_cast<std::uint64_t>(start))
        fail(fmt::format("Parquet column chunk of '{}' lies outside the file's data", leaf.name));
    // Read over whole: no room to clear first. From the allocator that
    // keeps large blocks for reuse, as the values' room is.
    const auto size = static_cast<std::size_t>(meta.total_compressed_size);
    formats::arrow::byte_buffer chunk;
    auto * bytes = reinterpret_cast<std::uint8_t *>(chunk.extend(size));
    source.read_at(static_cast<std::uint64_t>(start), {bytes, size});
    chunk_decoder decoder{leaf, meta, first_row, rows, limits};
    decoder.read({bytes, size});
    return assemble_arrow_array(leaf, decoder, limits.max_column_bytes);
}

} // namespace yvo::formats::parquet

#pragma once

// The non-null values of one column chunk (or of its dictionary) in their
// physical form, as the page decoders append them: fixed-width values back
// to back (booleans one byte each), or byte arrays as bytes with their end
// offsets. The bytes live in the buffer an Arrow array takes over whole.

#include "formats/arrow/array_data.hpp"
#include "formats/parquet/format_error.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace yvo::formats::parquet {

class column_values
{
  public:
    // `width` bytes per value; 0 for byte arrays.
    // At most `max_bytes` bytes of values in all.
    explicit column_values(std::size_t width, std::size_t max_bytes = default_max_bytes)
        : _width{width}, _max_bytes{std::min(max_bytes, default_max_bytes)}
    {
    }

    std::size_t width() const noexcept { return _width; }
    std::size_t count() const noexcept { return _width == 0 ? _ends.size() : _bytes.size() / _width; }

    const std::uint8_t * fixed(std::size_t index) const noexcept { return data() + index * _width; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data(), _bytes.size()}; }
    // The bytes, for an array that takes them as they are; the values are
    // empty afterwards.
    formats::arrow::byte_buffer take_bytes() noexcept { return std::move(_bytes); }
    // Byte arrays: the end of every value in bytes().
    const std::vector<std::uint32_t> & ends() const noexcept { return _ends; }
    std::size_t begin_of(std::size_t index) const noexcept { return index == 0 ? 0 : _ends[index - 1]; }

    // Room for `values` more values (their bytes too for fixed widths),
    // within the limit. Pages reserve one after another: the room grows at
    // least twofold, so that a chunk's values are not moved once a page.
    void reserve(std::size_t values)
    {
        if (_width != 0) {
            if (values <= (_max_bytes - _bytes.size()) / _width) grow_room(_bytes, values * _width);
        } else if (values <= _max_bytes - _bytes.size()) {
            grow_room(_ends, values);
        }
    }

    // Byte arrays: room for `length` more bytes of values, within the limit.
    void reserve_bytes(std::size_t length)
    {
        if (_width == 0 && length <= _max_bytes - _bytes.size()) grow_room(_bytes, length);
    }

    void append_fixed(const void * value, std::size_t values)
    {
        if (values != 0) std::memcpy(extend_fixed(values), value, values * _width);
    }

    // Room for `values` more fixed-width values, counted as written: the
    // caller fills all their bytes through the returned pointer.
    std::uint8_t * extend_fixed(std::size_t values)
    {
        if (values > (_max_bytes - _bytes.size()) / _width) fail_too_large();
        grow_room(_bytes, values * _width);
        return reinterpret_cast<std::uint8_t *>(_bytes.extend(values * _width));
    }

    // Fixed widths: the bytes of the values, and how many more the limit
    // leaves room for.
    std::size_t byte_count() const noexcept { return _bytes.size(); }
    std::size_t bytes_left() const noexcept { return _max_bytes - _bytes.size(); }
    // Room for `length` bytes after the values (within bytes_left()), to be
    // cut back by keep_bytes() to whole values.
    std::uint8_t * extend_bytes(std::size_t length)
    {
        if (length > bytes_left()) fail_too_large();
        grow_room(_bytes, length);
        return reinterpret_cast<std::uint8_t *>(_bytes.extend(length));
    }
    void keep_bytes(std::size_t size) noexcept { _bytes.shrink(size); }

    // Byte arrays of one array of a batch have 32-bit offsets: more bytes in
    // one row group's column are refused (and a lower limit when given).
    void append_bytes(const void * value, std::size_t length)
    {
        if (length > _max_bytes - _bytes.size() || _ends.size() >= _max_bytes) fail_too_large();
        grow_room(_bytes, length);
        _bytes.append(value, length);
        _ends.push_back(static_cast<std::uint32_t>(_bytes.size()));
    }

    // Byte arrays: fails as append_bytes() would when the values held and
    // `values` more of `length` bytes in all exceed the limits.
    void check_room_for_byte_values(std::size_t values, std::size_t length) const
    {
        if (length > _max_bytes - _bytes.size() || values > _max_bytes - _ends.size()) fail_too_large();
    }

    // Byte arrays: room for `values` more values of `length` bytes in all
    // (checked by check_room_for_byte_values()), counted as written: the
    // caller fills the bytes and the values' ends (counted from the first
    // byte held, as append_bytes() leaves them) through the pointers.
    std::pair<std::uint8_t *, std::uint32_t *> extend_byte_values(std::size_t values, std::size_t length)
    {
        check_room_for_byte_values(values, length);
        grow_room(_bytes, length);
        grow_room(_ends, values);
        auto * bytes = reinterpret_cast<std::uint8_t *>(_bytes.extend(length));
        const std::size_t at = _ends.size();
        _ends.resize(at + values);
        return {bytes, _ends.data() + at};
    }

    // Appends value `index` of `from` (a dictionary of the same layout).
    void append_from(const column_values & from, std::size_t index)
    {
        if (_width != 0) append_fixed(from.fixed(index), 1);
        else {
            const std::size_t begin = from.begin_of(index);
            append_bytes(from.data() + begin, from._ends[index] - begin);
        }
    }

    static constexpr std::size_t default_max_bytes = std::numeric_limits<std::int32_t>::max() - 1;

  private:
    const std::uint8_t * data() const noexcept { return reinterpret_cast<const std::uint8_t *>(_bytes.data()); }

    template <typename Room> static void grow_room(Room & values, std::size_t more)
    {
        if (values.capacity() - values.size() >= more) return;
        values.reserve(std::max(values.size() + more, 2 * values.capacity()));
    }

    [[noreturn]] void fail_too_large() const
    {
        fail("Parquet column holds more than " + std::to_string(_max_bytes) + " bytes of values in one row group");
    }

    std::size_t _width;
    std::size_t _max_bytes;
    formats::arrow::byte_buffer _bytes;
    std::vector<std::uint32_t> _ends;
};

} // namespace yvo::formats::parquet

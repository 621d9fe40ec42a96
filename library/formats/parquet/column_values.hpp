#pragma once

// The non-null values of one column chunk (or of its dictionary) in their
// physical form, as the page decoders append them: fixed-width values back
// to back (booleans one byte each), or byte arrays as bytes with their end
// offsets. The bytes live in the buffer an Arrow array takes over whole.

#include "formats/arrow/array_data.hpp"
#include "formats/parquet/format_error.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace yvo::formats::parquet {

class column_values
{
  public:
    // `width` bytes per value; 0 for byte arrays.
    // At most `max_bytes` bytes of values in all.
    explicit column_values(std::size_t width, std::size_t max_bytes = default_max_bytes)
        : width_{width}, max_bytes_{std::min(max_bytes, default_max_bytes)}
    {
    }

    std::size_t width() const noexcept { return width_; }
    std::size_t count() const noexcept { return width_ == 0 ? ends_.size() : bytes_.size() / width_; }

    const std::uint8_t * fixed(std::size_t index) const noexcept { return data() + index * width_; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data(), bytes_.size()}; }
    // The bytes, for an array that takes them as they are; the values are
    // empty afterwards.
    formats::arrow::byte_buffer take_bytes() noexcept { return std::move(bytes_); }
    // Byte arrays: the end of every value in bytes().
    const std::vector<std::uint32_t> & ends() const noexcept { return ends_; }
    std::size_t begin_of(std::size_t index) const noexcept { return index == 0 ? 0 : ends_[index - 1]; }

    // Room for `values` more values (their bytes too for fixed widths),
    // within the limit. Pages reserve one after another: the room grows at
    // least twofold, so that a chunk's values are not moved once a page.
    void reserve(std::size_t values)
    {
        if (width_ != 0) {
            if (values <= (max_bytes_ - bytes_.size()) / width_) grow_room(bytes_, values * width_);
        } else if (values <= max_bytes_ - bytes_.size()) {
            grow_room(ends_, values);
        }
    }

    // Byte arrays: room for `length` more bytes of values, within the limit.
    void reserve_bytes(std::size_t length)
    {
        if (width_ == 0 && length <= max_bytes_ - bytes_.size()) grow_room(bytes_, length);
    }

    void append_fixed(const void * value, std::size_t values)
    {
        if (values != 0) std::memcpy(extend_fixed(values), value, values * width_);
    }

    // Room for `values` more fixed-width values, counted as written: the
    // caller fills all their bytes through the returned pointer.
    std::uint8_t * extend_fixed(std::size_t values)
    {
        if (values > (max_bytes_ - bytes_.size()) / width_) fail_too_large();
        grow_room(bytes_, values * width_);
        return reinterpret_cast<std::uint8_t *>(bytes_.extend(values * width_));
    }

    // Fixed widths: the bytes of the values, and how many more the limit
    // leaves room for.
    std::size_t byte_count() const noexcept { return bytes_.size(); }
    std::size_t bytes_left() const noexcept { return max_bytes_ - bytes_.size(); }
    // Room for `length` bytes after the values (within bytes_left()), to be
    // cut back by keep_bytes() to whole values.
    std::uint8_t * extend_bytes(std::size_t length)
    {
        if (length > bytes_left()) fail_too_large();
        grow_room(bytes_, length);
        return reinterpret_cast<std::uint8_t *>(bytes_.extend(length));
    }
    void keep_bytes(std::size_t size) noexcept { bytes_.shrink(size); }

    // Byte arrays of one array of a batch have 32-bit offsets: more bytes in
    // one row group's column are refused (and a lower limit when given).
    void append_bytes(const void * value, std::size_t length)
    {
        if (length > max_bytes_ - bytes_.size() || ends_.size() >= max_bytes_) fail_too_large();
        grow_room(bytes_, length);
        bytes_.append(value, length);
        ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }

    // Byte arrays: fails as append_bytes() would when the values held and
    // `values` more of `length` bytes in all exceed the limits.
    void check_room_for_byte_values(std::size_t values, std::size_t length) const
    {
        if (length > max_bytes_ - bytes_.size() || values > max_bytes_ - ends_.size()) fail_too_large();
    }

    // Byte arrays: room for `values` more values of `length` bytes in all
    // (checked by check_room_for_byte_values()), counted as written: the
    // caller fills the bytes and the values' ends (counted from the first
    // byte held, as append_bytes() leaves them) through the pointers.
    std::pair<std::uint8_t *, std::uint32_t *> extend_byte_values(std::size_t values, std::size_t length)
    {
        check_room_for_byte_values(values, length);
        grow_room(bytes_, length);
        grow_room(ends_, values);
        auto * bytes = reinterpret_cast<std::uint8_t *>(bytes_.extend(length));
        const std::size_t at = ends_.size();
        ends_.resize(at + values);
        return {bytes, ends_.data() + at};
    }

    // Appends value `index` of `from` (a dictionary of the same layout).
    void append_from(const column_values & from, std::size_t index)
    {
        if (width_ != 0)
            append_fixed(from.fixed(index), 1);
        else {
            const std::size_t begin = from.begin_of(index);
            append_bytes(from.data() + begin, from.ends_[index] - begin);
        }
    }

    static constexpr std::size_t default_max_bytes = std::numeric_limits<std::int32_t>::max() - 1;

  private:
    const std::uint8_t * data() const noexcept
    {
        return reinterpret_cast<const std::uint8_t *>(bytes_.data());
    }

    template <typename Room> static void grow_room(Room & values, std::size_t more)
    {
        if (values.capacity() - values.size() >= more) return;
        values.reserve(std::max(values.size() + more, 2 * values.capacity()));
    }

    [[noreturn]] void fail_too_large() const
    {
        fail("Parquet column holds more than " + std::to_string(max_bytes_) +
             " bytes of values in one row group");
    }

    std::size_t width_;
    std::size_t max_bytes_;
    formats::arrow::byte_buffer bytes_;
    std::vector<std::uint32_t> ends_;
};

} // namespace yvo::formats::parquet

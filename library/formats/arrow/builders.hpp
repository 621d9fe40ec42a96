#pragma once

// Builders of Arrow arrays: fixed-width values, variable-length bytes with
// 32-bit offsets, and lists over another builder. Each is reserved once and
// then appended to without growing; `finish` hands the array over. Their
// failures are Arrow statuses (status_error), never partial arrays.

#include "formats/arrow/array_data.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace yvo::formats::arrow {

// The kinds of failure an Arrow status names, with its rendering.
enum class status_code : std::uint8_t
{
    out_of_memory,
    invalid,
    capacity_error,
};

class status_error : public std::exception
{
  public:
    status_error(status_code code, std::string message);

    status_code code() const noexcept { return code_; }
    // The status as Arrow renders it: its kind, ": ", then the message
    // ("Invalid: ...", "Out of memory: ...", "Capacity error: ...").
    const char * what() const noexcept override { return text_.c_str(); }

  private:
    status_code code_;
    std::string text_;
};

// The most bytes (and list elements) one array with 32-bit offsets holds.
inline constexpr std::int64_t max_offset_array_size = std::numeric_limits<std::int32_t>::max() - 1;

// The validity bitmap of the slots appended so far. It is only written once
// a null slot arrives (the earlier slots are then marked valid at once), so
// that a column without nulls costs nothing.
class validity_builder
{
  public:
    void reserve(std::size_t slots) { capacity_ = slots; }

    void append_valid(std::int64_t slot)
    {
        if (bits_.empty()) return;
        if (static_cast<std::size_t>(slot >> 3) >= bits_.size()) grow(slot);
        set(slot);
    }

    void append_null(std::int64_t slot);

    std::int64_t null_count() const noexcept { return null_count_; }

    // Moves the bitmap (empty without nulls) into `data`.
    void finish(array_data & data)
    {
        data.null_count = null_count_;
        data.validity = std::move(bits_);
    }

  private:
    void grow(std::int64_t slot);

    void set(std::int64_t slot) noexcept
    {
        bits_[static_cast<std::size_t>(slot) >> 3] |= static_cast<std::uint8_t>(1u << (slot & 7));
    }

    std::vector<std::uint8_t, tbb::scalable_allocator<std::uint8_t>> bits_;
    std::size_t capacity_ = 0;
    std::int64_t null_count_ = 0;
};

// Values of one fixed width: int64 ("l"), double ("g"), timestamps ("tsn:").
template <typename T> class fixed_width_builder
{
  public:
    explicit fixed_width_builder(std::string format) { data_.format = std::move(format); }

    void reserve(std::size_t slots)
    {
        data_.values.reserve(data_.values.size() + slots * sizeof(T));
        validity_.reserve(static_cast<std::size_t>(length_) + slots);
    }

    void append(T value)
    {
        data_.values.append(&value, sizeof(T));
        validity_.append_valid(length_++);
    }

    // A null slot holds zero bytes.
    void append_null()
    {
        data_.values.append_zeros(sizeof(T));
        validity_.append_null(length_++);
    }

    std::int64_t length() const noexcept { return length_; }

    std::shared_ptr<array_data> finish()
    {
        data_.length = length_;
        validity_.finish(data_);
        return std::make_shared<array_data>(std::move(data_));
    }

  private:
    array_data data_;
    validity_builder validity_;
    std::int64_t length_ = 0;
};

// Byte strings: binary ("z") or UTF-8 text ("u"), with 32-bit offsets.
class bytes_builder
{
  public:
    explicit bytes_builder(std::string format);

    // Room for `slots` more slots and `bytes` more bytes.
    void reserve(std::size_t slots, std::size_t bytes);
    // Fails with a capacity error past max_offset_array_size bytes in all.
    void append(const void * bytes, std::size_t length);
    void append_null();

    std::int64_t length() const noexcept { return length_; }
    std::shared_ptr<array_data> finish();

  private:
    array_data data_;
    validity_builder validity_;
    std::int64_t length_ = 0;
};

// Lists of the values of another builder ("+l"): every entry is a valid
// list, possibly empty.
template <typename Child> class list_builder
{
  public:
    explicit list_builder(Child child) : child_{std::move(child)}
    {
        data_.format = "+l";
        data_.offsets.push_back(0);
    }

    void reserve(std::size_t lists) { data_.offsets.reserve(data_.offsets.size() + lists); }

    // Closes the entry begun before (if any) and begins a new one: the
    // values appended to `child()` until the next call belong to it.
    void append_list()
    {
        if (length_ > 0) close_entry();
        ++length_;
    }

    Child & child() noexcept { return child_; }
    std::int64_t length() const noexcept { return length_; }

    std::shared_ptr<array_data> finish()
    {
        if (length_ > 0) close_entry();
        data_.length = length_;
        data_.child = child_.finish();
        return std::make_shared<array_data>(std::move(data_));
    }

  private:
    void close_entry()
    {
        const std::int64_t elements = child_.length();
        if (elements > max_offset_array_size)
            throw status_error(status_code::capacity_error, "List array cannot contain more than " +
                                                                std::to_string(max_offset_array_size) +
                                                                " elements, have " +
                                                                std::to_string(elements));
        data_.offsets.push_back(static_cast<std::int32_t>(elements));
    }

    Child child_;
    array_data data_;
    std::int64_t length_ = 0;
};

// An array of the null type: `length` slots, all null, no buffers.
std::shared_ptr<array_data> make_null_array(std::int64_t length);

} // namespace yvo::formats::arrow

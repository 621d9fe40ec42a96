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

    status_code code() const noexcept { return _code; }
    // The status as Arrow renders it: its kind, ": ", then the message
    // ("Invalid: ...", "Out of memory: ...", "Capacity error: ...").
    const char * what() const noexcept override { return _text.c_str(); }

  private:
    status_code _code;
    std::string _text;
};

// The most bytes (and list elements) one array with 32-bit offsets holds.
inline constexpr std::int64_t max_offset_array_size = std::numeric_limits<std::int32_t>::max() - 1;

// The validity bitmap of the slots appended so far. It is only written once
// a null slot arrives (the earlier slots are then marked valid at once), so
// that a column without nulls costs nothing.
class validity_builder
{
  public:
    void reserve(std::size_t slots) { _capacity = slots; }

    void append_valid(std::int64_t slot)
    {
        if (_bits.empty()) return;
        if (static_cast<std::size_t>(slot >> 3) >= _bits.size()) grow(slot);
        set(slot);
    }

    void append_null(std::int64_t slot);

    std::int64_t null_count() const noexcept { return _null_count; }

    // Moves the bitmap (empty without nulls) into `data`.
    void finish(array_data & data)
    {
        data.null_count = _null_count;
        data.validity = std::move(_bits);
    }

  private:
    void grow(std::int64_t slot);

    void set(std::int64_t slot) noexcept
    {
        _bits[static_cast<std::size_t>(slot) >> 3] |= static_cast<std::uint8_t>(1u << (slot & 7));
    }

    std::vector<std::uint8_t, tbb::scalable_allocator<std::uint8_t>> _bits;
    std::size_t _capacity = 0;
    std::int64_t _null_count = 0;
};

// Values of one fixed width: int64 ("l"), double ("g"), timestamps ("tsn:").
template <typename T> class fixed_width_builder
{
  public:
    explicit fixed_width_builder(std::string format) { _data.format = std::move(format); }

    void reserve(std::size_t slots)
    {
        _data.values.reserve(_data.values.size() + slots * sizeof(T));
        _validity.reserve(static_cast<std::size_t>(_length) + slots);
    }

    void append(T value)
    {
        _data.values.append(&value, sizeof(T));
        _validity.append_valid(_length++);
    }

    // A null slot holds zero bytes.
    void append_null()
    {
        _data.values.append_zeros(sizeof(T));
        _validity.append_null(_length++);
    }

    std::int64_t length() const noexcept { return _length; }

    std::shared_ptr<array_data> finish()
    {
        _data.length = _length;
        _validity.finish(_data);
        return std::make_shared<array_data>(std::move(_data));
    }

  private:
    array_data _data;
    validity_builder _validity;
    std::int64_t _length = 0;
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

    std::int64_t length() const noexcept { return _length; }
    std::shared_ptr<array_data> finish();

  private:
    array_data _data;
    validity_builder _validity;
    std::int64_t _length = 0;
};

// Lists of the values of another builder ("+l"): every entry is a valid
// list, possibly empty.
template <typename Child> class list_builder
{
  public:
    explicit list_builder(Child child) : _child{std::move(child)}
    {
        _data.format = "+l";
        _data.offsets.push_back(0);
    }

    void reserve(std::size_t lists) { _data.offsets.reserve(_data.offsets.size() + lists); }

    // Closes the entry begun before (if any) and begins a new one: the
    // values appended to `child()` until the next call belong to it.
    void append_list()
    {
        if (_length > 0) close_entry();
        ++_length;
    }

    Child & child() noexcept { return _child; }
    std::int64_t length() const noexcept { return _length; }

    std::shared_ptr<array_data> finish()
    {
        if (_length > 0) close_entry();
        _data.length = _length;
        _data.child = _child.finish();
        return std::make_shared<array_data>(std::move(_data));
    }

  private:
    void close_entry()
    {
        const std::int64_t elements = _child.length();
        if (elements > max_offset_array_size)
            throw status_error(status_code::capacity_error,
                               "List array cannot contain more than " + std::to_string(max_offset_array_size) +
                                   " elements, have " + std::to_string(elements));
        _data.offsets.push_back(static_cast<std::int32_t>(elements));
    }

    Child _child;
    array_data _data;
    std::int64_t _length = 0;
};

// An array of the null type: `length` slots, all null, no buffers.
std::shared_ptr<array_data> make_null_array(std::int64_t length);

} // namespace yvo::formats::arrow

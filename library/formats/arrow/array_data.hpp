#pragma once

// One finished Arrow array as this library builds it, and its export through
// the Arrow C data interface (written from the columnar format's description
// of the interface, not from any implementation of it).

#include <yvo/arrow_c_interface.h>

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yvo::formats::arrow {

// A growable block of bytes from the scalable allocator, which keeps large
// blocks for reuse (a fresh mapping costs a page fault per page on first
// touch). Never zero-filled: appending copies the bytes in, and room is made
// by doubling.
class byte_buffer
{
  public:
    byte_buffer() = default;
    byte_buffer(byte_buffer && other) noexcept
        : data_{std::move(other.data_)}, size_{std::exchange(other.size_, 0)}, capacity_{std::exchange(
                                                                                   other.capacity_, 0)}
    {
    }
    byte_buffer & operator=(byte_buffer && other) noexcept
    {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    const std::byte * data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }

    void reserve(std::size_t capacity);

    void append(const void * bytes, std::size_t length)
    {
        if (size_ + length > capacity_) reserve(std::max(size_ + length, 2 * capacity_));
        if (length != 0) std::memcpy(data_.get() + size_, bytes, length);
        size_ += length;
    }

    // Room for `length` more bytes, counted as written: the caller fills
    // them all through the returned pointer.
    std::byte * extend(std::size_t length)
    {
        if (size_ + length > capacity_) reserve(std::max(size_ + length, 2 * capacity_));
        std::byte * at = data_.get() + size_;
        size_ += length;
        return at;
    }
    // Empty again, the room kept.
    void clear() noexcept { size_ = 0; }
    // The first `size` bytes kept, the room too.
    void shrink(std::size_t size) noexcept { size_ = std::min(size, size_); }
    // `length` zero bytes.
    void append_zeros(std::size_t length)
    {
        if (size_ + length > capacity_) reserve(std::max(size_ + length, 2 * capacity_));
        if (length != 0) std::memset(data_.get() + size_, 0, length);
        size_ += length;
    }

  private:
    struct release_bytes
    {
        void operator()(std::byte * bytes) const noexcept { scalable_free(bytes); }
    };

    std::unique_ptr<std::byte[], release_bytes> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The buffers of one array: a validity bitmap (empty when no slot is null),
// then by layout the fixed-width values, or 32-bit offsets with the bytes
// they delimit, or offsets with one child (a list). The null layout has no
// buffer at all.
struct array_data
{
    // The format string of the C data interface ("l", "g", "tsn:", "z",
    // "u", "+l", "n").
    std::string format;
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    std::vector<std::uint8_t, tbb::scalable_allocator<std::uint8_t>> validity;
    std::vector<std::int32_t, tbb::scalable_allocator<std::int32_t>> offsets;
    byte_buffer values;
    std::shared_ptr<const array_data> child;
    // The name of the child field of a list, as list builders give it.
    std::string child_name = "item";
};

// Fills `out` with a field named `name` of the array's type, nullable, with
// no metadata (children nullable and named after `child_name`). The record
// owns what it points at until its release callback runs; a child can be
// moved out and released on its own. Throws std::bad_alloc.
void export_field(const array_data & data, const std::string & name, ArrowSchema & out);

// Fills `out` with the array. It shares `data` and keeps it alive until
// every exported record of it is released; children as above.
void export_array(std::shared_ptr<const array_data> data, ArrowArray & out);

} // namespace yvo::formats::arrow

#pragma once

#include "util/allocation_policy.hpp"
#include "util/slice.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

namespace yvo {

// An owned range of bytes held as two pointers; the size is end - begin. The
// capacity is what the allocator reports for the block: shrinking keeps the
// block and moves the end, so it never copies, and so does growing within the
// capacity; growing beyond it reallocates to exactly the new size. Both
// pointers are null for a buffer that never held memory.
template <typename Policy> class basic_buffer
{
  public:
    basic_buffer() noexcept = default;

    // `size` uninitialised bytes.
    explicit basic_buffer(std::size_t size) { resize(size); }

    explicit basic_buffer(slice bytes)
    {
        resize(bytes.size());
        if (!bytes.empty()) std::memcpy(begin_, bytes.data(), bytes.size());
    }

    basic_buffer(basic_buffer && other) noexcept
        : begin_{std::exchange(other.begin_, nullptr)}, end_{std::exchange(other.end_, nullptr)}
    {
    }

    basic_buffer & operator=(basic_buffer && other) noexcept
    {
        if (this != &other) {
            release();
            begin_ = std::exchange(other.begin_, nullptr);
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }

    // Buffers are shared through shared pointers, never copied by accident.
    basic_buffer(const basic_buffer &) = delete;
    basic_buffer & operator=(const basic_buffer &) = delete;

    ~basic_buffer() { release(); }

    std::uint8_t * begin() noexcept { return begin_; }
    std::uint8_t * end() noexcept { return end_; }
    const std::uint8_t * begin() const noexcept { return begin_; }
    const std::uint8_t * end() const noexcept { return end_; }
    std::uint8_t * data() noexcept { return begin_; }
    const std::uint8_t * data() const noexcept { return begin_; }
    // Whether every byte of `bytes` lies in this buffer.
    bool contains(slice bytes) const noexcept
    {
        const std::less_equal<const std::uint8_t *> at_most;
        return at_most(begin_, bytes.data()) && at_most(bytes.data(), bytes.end()) &&
               at_most(bytes.end(), end_);
    }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    std::size_t capacity() const noexcept { return begin_ == nullptr ? 0 : Policy::usable_size(begin_); }
    bool empty() const noexcept { return begin_ == end_; }

    slice view() const noexcept { return {begin_, end_}; }
    operator slice() const noexcept { return view(); }

    // Throws std::bad_alloc when memory runs out, leaving the buffer unchanged.
    void resize(std::size_t size)
    {
        if (size == this->size()) return;
        if (size < this->size() || (begin_ != nullptr && size <= capacity())) {
            end_ = begin_ + size;
            return;
        }
        // Growing, also from a block that was shrunk to nothing: the kept block
        // is reallocated, so it never stays owned by nobody.
        auto * block = static_cast<std::uint8_t *>(begin_ == nullptr ? Policy::allocate(size)
                                                                     : Policy::reallocate(begin_, size));
        begin_ = block;
        end_ = block + size;
    }

  private:
    void release() noexcept
    {
        if (begin_ != nullptr) Policy::free(begin_);
    }

    std::uint8_t * begin_ = nullptr;
    std::uint8_t * end_ = nullptr;
};

using buffer = basic_buffer<throwing_allocation_policy>;

} // namespace yvo

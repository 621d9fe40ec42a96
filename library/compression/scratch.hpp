#pragma once

// Scratch arrays of the codecs: uninitialised storage from the scalable
// allocator, freed on every path, std::bad_alloc when memory runs out.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include <tbb/scalable_allocator.h>

namespace yvo::compression::detail {

template <typename T> class scratch_array
{
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    explicit scratch_array(std::size_t count) : count_(count)
    {
        if (count == 0) return;
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        data_ = static_cast<T *>(scalable_malloc(count * sizeof(T)));
        if (!data_) throw std::bad_alloc();
    }
    scratch_array(scratch_array && other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0))
    {
    }
    scratch_array(const scratch_array &) = delete;
    scratch_array & operator=(const scratch_array &) = delete;
    ~scratch_array() { scalable_free(data_); }

    T * data() noexcept { return data_; }
    const T * data() const noexcept { return data_; }
    std::size_t size() const noexcept { return count_; }
    std::size_t bytes() const noexcept { return count_ * sizeof(T); }
    T & operator[](std::size_t i) noexcept { return data_[i]; }
    const T & operator[](std::size_t i) const noexcept { return data_[i]; }

  private:
    T * data_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace yvo::compression::detail

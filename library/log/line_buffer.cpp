#include "log/line_buffer.hpp"

#include <tbb/scalable_allocator.h>

#include <utility>

namespace yvo::log {

line_buffer::line_buffer() : start_{tbb::scalable_allocator<char>{}.allocate(size)}, end_{start_ + size} {}

line_buffer::line_buffer(const line_buffer &) : line_buffer{} {}

line_buffer::line_buffer(line_buffer && other) noexcept
    : start_{std::exchange(other.start_, nullptr)}, end_{std::exchange(other.end_, nullptr)}
{
}

line_buffer & line_buffer::operator=(line_buffer other) noexcept
{
    std::swap(start_, other.start_);
    std::swap(end_, other.end_);
    return *this;
}

line_buffer::~line_buffer()
{
    if (start_) tbb::scalable_allocator<char>{}.deallocate(start_, size);
}

} // namespace yvo::log

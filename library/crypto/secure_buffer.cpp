#include "crypto/secure_buffer.hpp"

#include "util/allocation_policy.hpp"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace yvo::crypto {

secure_buffer::secure_buffer(std::size_t size)
{
    if (size == 0) return;
    begin_ = static_cast<std::uint8_t *>(throwing_allocation_policy::allocate(size));
    end_ = begin_ + size;
    std::memset(begin_, 0, size);
}

secure_buffer::secure_buffer(secure_buffer && other) noexcept
    : filled{std::exchange(other.filled, false)}, begin_{std::exchange(other.begin_, nullptr)},
      end_{std::exchange(other.end_, nullptr)}
{
}

secure_buffer & secure_buffer::operator=(secure_buffer && other) noexcept
{
    if (this != &other) {
        release();
        filled = std::exchange(other.filled, false);
        begin_ = std::exchange(other.begin_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
}

void secure_buffer::release() noexcept
{
    if (begin_ != nullptr) {
        sodium_memzero(begin_, size());
        throwing_allocation_policy::free(begin_);
    }
    begin_ = end_ = nullptr;
    filled = false;
}

} // namespace yvo::crypto

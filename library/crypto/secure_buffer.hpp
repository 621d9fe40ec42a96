#pragma once

#include <cstddef>
#include <cstdint>

namespace yvo::crypto {

// Owned bytes for key material, zeroed before their memory is released.
// `filled` tells whether the bytes hold a key.
class secure_buffer
{
  public:
    secure_buffer() noexcept = default;
    // `size` zero bytes of storage; throws std::bad_alloc when memory runs out.
    explicit secure_buffer(std::size_t size);
    secure_buffer(secure_buffer && other) noexcept;
    secure_buffer & operator=(secure_buffer && other) noexcept;
    secure_buffer(const secure_buffer &) = delete;
    secure_buffer & operator=(const secure_buffer &) = delete;
    ~secure_buffer() { release(); }

    std::uint8_t * data() noexcept { return begin_; }
    const std::uint8_t * data() const noexcept { return begin_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }

    bool filled = false;

  private:
    void release() noexcept;

    std::uint8_t * begin_ = nullptr;
    std::uint8_t * end_ = nullptr;
};

} // namespace yvo::crypto

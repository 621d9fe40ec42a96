#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace yvo {

// A non-owning view of bytes, held as a pointer to the first byte and one past
// the last. The empty slice has both pointers null; a slice with no storage
// reads as empty.
class slice
{
  public:
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t *;

    constexpr slice() noexcept = default;
    constexpr slice(const std::uint8_t * first, const std::uint8_t * last) noexcept
        : begin_{first}, end_{last}
    {
    }
    constexpr slice(const std::uint8_t * data, std::size_t size) noexcept
        : begin_{data}, end_{data == nullptr ? nullptr : data + size}
    {
    }
    slice(const void * data, std::size_t size) noexcept : slice{static_cast<const std::uint8_t *>(data), size}
    {
    }
    explicit slice(std::string_view text) noexcept : slice{text.data(), text.size()} {}
    slice(std::span<const std::uint8_t> bytes) noexcept : slice{bytes.data(), bytes.size()} {}

    constexpr const std::uint8_t * begin() const noexcept { return begin_; }
    constexpr const std::uint8_t * end() const noexcept { return begin_ + size(); }
    constexpr const std::uint8_t * data() const noexcept { return begin_; }
    // A slice with either end unset holds nothing, whatever the other end
    // says: a half-filled record from outside never lets a read run off.
    constexpr std::size_t size() const noexcept
    {
        return begin_ == nullptr || end_ == nullptr ? 0 : static_cast<std::size_t>(end_ - begin_);
    }
    constexpr bool empty() const noexcept { return size() == 0; }
    constexpr std::uint8_t operator[](std::size_t index) const noexcept { return begin_[index]; }

    // The slice without its last byte when that byte is zero, so that a name
    // handed over with its terminating zero and one without give the same text.
    constexpr slice no_terminal_null() const noexcept
    {
        return !empty() && begin_[size() - 1] == 0 ? slice{begin_, size() - 1} : *this;
    }

    // Drops the first `count` bytes; `count` must not exceed size().
    constexpr void advance(std::size_t count) noexcept { begin_ += count; }

    std::string_view as_string_view() const noexcept
    {
        return {reinterpret_cast<const char *>(begin_), size()};
    }
    std::span<const std::uint8_t> as_span() const noexcept { return {begin_, size()}; }

    friend bool operator==(slice left, slice right) noexcept
    {
        return std::ranges::equal(left.as_span(), right.as_span());
    }

    // Unsigned bytes over the shorter length; a proper prefix is less. The
    // lengths are taken as sizes, not as pointer differences that the
    // compiler cannot prove non-negative (GCC then warned of a memcmp over
    // more bytes than any object holds).
    friend std::strong_ordering operator<=>(slice left, slice right) noexcept
    {
        const std::size_t common = std::min(left.size(), right.size());
        if (common != 0)
            if (const int order = std::memcmp(left.data(), right.data(), common); order != 0)
                return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return left.size() <=> right.size();
    }

  private:
    const std::uint8_t * begin_ = nullptr;
    const std::uint8_t * end_ = nullptr;
};

} // namespace yvo

#include "records/entries/id.hpp"

#include "crypto/skein.hpp"

#include <cstring>
#include <iterator>

namespace yvo {

id id::positional(std::uint64_t position, std::uint64_t count) noexcept
{
    // Unsigned arithmetic throughout: position 0 wraps to the largest value
    // and is refused by the same test as a position above count.
    if (position - 1 >= count) return {};
    const std::uint64_t fraction = ((position - 1) << 32) / count;
    return id{.w0 = 1, .w1 = 0, .w2 = 0, .w3 = fraction << 32};
}

id id::from_digest(const std::uint8_t (&digest)[32]) noexcept
{
    std::uint64_t words[4] = {};
    for (std::size_t i = 0; i < 32; ++i)
        words[i / 8] |= std::uint64_t{digest[i]} << (8 * (i % 8));
    return id{.w0 = words[0], .w1 = words[1], .w2 = words[2], .w3 = words[3]};
}

std::strong_ordering operator<=>(const id & left, const id & right) noexcept
{
    if (auto order = left.w3 <=> right.w3; order != 0) return order;
    if (auto order = left.w2 <=> right.w2; order != 0) return order;
    if (auto order = left.w1 <=> right.w1; order != 0) return order;
    return left.w0 <=> right.w0;
}

id compute_alias_id(std::string_view name) noexcept
{
    static constexpr std::uint8_t terminating_zero = 0;
    crypto::skein_256_context context;
    crypto::Skein_256_Init(&context, 256);
    crypto::Skein_256_Update(&context, reinterpret_cast<const std::uint8_t *>(name.data()), name.size());
    crypto::Skein_256_Update(&context, &terminating_zero, 1);
    std::uint8_t digest[32] = {};
    crypto::Skein_256_Final(&context, digest);
    return id::from_digest(digest);
}

std::string to_string(const id & value)
{
    std::string text;
    text.reserve(68);
    fmt::format_to(std::back_inserter(text), "{:x}-{:x}-{:x}-{:x}", value.w3, value.w2, value.w1, value.w0);
    return text;
}

std::size_t alias_length(const char * alias) noexcept
{
    return alias == nullptr ? 0 : ::strnlen(alias, max_alias_length);
}

std::size_t alias_length_including_zero(const char * alias) noexcept
{
    return alias == nullptr ? 0 : alias_length(alias) + 1;
}

} // namespace yvo

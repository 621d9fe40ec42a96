#include "records/entries/id.hpp"

#include "crypto/skein.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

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

namespace {

// The identifiers of the names this thread hashed last. A client names the
// same few tables, buckets and entries in every call, several times a call,
// and each hash is two blocks of the cipher: a name found here costs a
// comparison instead. A name goes into one of a few sets, chosen by a mix of
// its first and last bytes (names of one table differ in their last, a
// bucket's start; of different tables in their first) and its length, and
// there takes the place of the set's oldest; a name longer than an entry
// holds is hashed every time.
struct remembered_name
{
    static constexpr std::size_t longest = 62;

    std::uint8_t length = 0; // 0: the entry is empty
    char name[longest];
    // The last eight bytes (of a shorter name, every byte): tells most
    // names of the same length apart before their bytes are compared.
    std::uint64_t last = 0;
    id value;
};

struct remembered_set
{
    static constexpr std::size_t ways = 4;

    std::array<remembered_name, ways> names{};
    std::uint8_t oldest = 0;
};

constexpr std::size_t remembered_sets = 8;

thread_local std::array<remembered_set, remembered_sets> remembered{};

struct name_words
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

name_words words_of(std::string_view name) noexcept
{
    name_words words;
    if (name.size() >= sizeof words.first) {
        std::memcpy(&words.first, name.data(), sizeof words.first);
        std::memcpy(&words.last, name.data() + name.size() - sizeof words.last, sizeof words.last);
        return words;
    }
    for (const char c : name)
        words.last = words.last << 8 | static_cast<std::uint8_t>(c);
    words.first = words.last;
    return words;
}

id hash_alias(std::string_view name) noexcept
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

} // namespace

id compute_alias_id(std::string_view name) noexcept
{
    if (name.empty() || name.size() > remembered_name::longest) return hash_alias(name);
    const name_words words = words_of(name);
    const std::uint64_t mixed = (words.first * 0x9e3779b97f4a7c15ULL) ^ (words.last * 0xc2b2ae3d27d4eb4fULL) ^
                                (name.size() * 0x165667b19e3779f9ULL);
    remembered_set & set = remembered[(mixed >> 40) % remembered_sets];
    for (const auto & known : set.names)
        if (known.last == words.last && known.length == name.size() &&
            std::memcmp(known.name, name.data(), name.size()) == 0)
            return known.value;
    remembered_name & slot = set.names[set.oldest];
    set.oldest = static_cast<std::uint8_t>((set.oldest + 1) % remembered_set::ways);
    slot.value = hash_alias(name);
    std::memcpy(slot.name, name.data(), name.size());
    slot.length = static_cast<std::uint8_t>(name.size());
    slot.last = words.last;
    return slot.value;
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

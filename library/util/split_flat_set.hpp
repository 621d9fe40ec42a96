#pragma once

// A hash set cut into a few flat sets of its own by the high bits of each
// element's hash: a lookup goes to one of them, and a large set can be
// filled by as many threads as it has parts, each inserting only what falls
// into its part, without locks and without one thread's probing reaching
// into another's table. Inside a part, the slot is picked from the hash bits
// below the part's: the hash is shifted so that those bits lead.

#include <boost/unordered/hash_traits.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace yvo::util {

// `Hash` and `Equal` take both a `Value` and the keys it is looked up by.
template <typename Value, typename Hash, typename Equal, typename Allocator, int PartBits = 2>
class split_flat_set
{
    static_assert(PartBits > 0 && PartBits < 8);

  public:
    static constexpr int part_bits = PartBits;
    static constexpr std::size_t part_count = std::size_t{1} << PartBits;

    // The hash a part is picked by: `Hash`'s own when it avalanches, else
    // spread over every bit by a wide multiply.
    template <typename K> static std::uint64_t hash_of(const K & key) noexcept
    {
        const std::uint64_t h = Hash{}(key);
        if constexpr (boost::unordered::hash_is_avalanching<Hash>::value) {
            return h;
        } else {
            const unsigned __int128 product = static_cast<unsigned __int128>(h) * 0x9E3779B97F4A7C15ULL;
            return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
        }
    }
    static std::size_t part_of_hash(std::uint64_t hash) noexcept
    {
        return static_cast<std::size_t>(hash >> (64 - PartBits));
    }

    struct part_hash
    {
        using is_avalanching = std::true_type;
        using is_transparent = void;
        // The bits below the part's lead; the lowest, which a part's slots
        // keep as a tag, are bits that vary inside a part.
        template <typename K> std::size_t operator()(const K & key) const noexcept
        {
            const std::uint64_t h = hash_of(key);
            return h << PartBits | (h >> 8 & (part_count - 1));
        }
    };
    using part_type = boost::unordered_flat_set<Value, part_hash, Equal, Allocator>;

    // Where an element is: its part and its place there; false when nothing
    // was found.
    template <typename Part, typename Iterator> struct basic_position
    {
        Part * part = nullptr;
        Iterator at{};

        explicit operator bool() const noexcept { return part != nullptr; }
        auto & operator*() const noexcept { return *at; }
        auto * operator->() const noexcept { return &*at; }
    };
    using position = basic_position<part_type, typename part_type::iterator>;
    using const_position = basic_position<const part_type, typename part_type::const_iterator>;

    std::size_t size() const noexcept
    {
        std::size_t total = 0;
        for (const part_type & p : parts_)
            total += p.size();
        return total;
    }
    bool empty() const noexcept
    {
        for (const part_type & p : parts_)
            if (!p.empty()) return false;
        return true;
    }
    void clear() noexcept
    {
        for (part_type & p : parts_)
            p.clear();
    }
    // Room for `count` elements spread as an even hash spreads them, with a
    // margin for the unevenness of a random spread.
    void reserve(std::size_t count)
    {
        if (count == 0) return;
        const std::size_t each = count / part_count;
        const std::size_t margin = each / 16 + 64;
        for (part_type & p : parts_)
            p.reserve(each + margin);
    }

    part_type & part(std::size_t k) noexcept { return parts_[k]; }
    const part_type & part(std::size_t k) const noexcept { return parts_[k]; }

    template <typename K> position find(const K & key)
    {
        part_type & p = parts_[part_of_hash(hash_of(key))];
        const auto at = p.find(key);
        return at == p.end() ? position{} : position{&p, at};
    }
    template <typename K> const_position find(const K & key) const
    {
        const part_type & p = parts_[part_of_hash(hash_of(key))];
        const auto at = p.find(key);
        return at == p.end() ? const_position{} : const_position{&p, at};
    }
    template <typename K> bool contains(const K & key) const { return static_cast<bool>(find(key)); }

    // The element equal to `value` (inserted unless one was there) and
    // whether it was inserted.
    std::pair<position, bool> insert(Value && value)
    {
        part_type & p = parts_[part_of_hash(hash_of(value))];
        const auto [at, added] = p.insert(std::move(value));
        return {position{&p, at}, added};
    }
    void erase(position at) { at.part->erase(at.at); }

  private:
    std::array<part_type, part_count> parts_;
};

} // namespace yvo::util

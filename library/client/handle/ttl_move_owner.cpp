#include "client/handle/ttl_move_owner.hpp"

#include "crypto/random.hpp"
#include "crypto/weak_rand.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/kernel/table_info.hpp"

#include <algorithm>

namespace yvo::client {

ttl_move_owner::bucket_layout ttl_move_owner::bucket_layout::of(const kernel::ts_root & schema) noexcept
{
    return {static_cast<std::uint64_t>(schema.ttl.count()),
            static_cast<std::uint64_t>(schema.shard_size.count())};
}

ttl_move_owner::bucket_layout ttl_move_owner::bucket_layout::of(const kernel::table_info & table) noexcept
{
    return {table.ttl, table.shard_size};
}

ttl_move_owner::ttl_move_owner()
{
    // Without the system's randomness, the clock and the process still tell
    // one handle from another.
    if (crypto::random_bytes(id_.data(), id_.size())) {
        crypto::thread_safe_weak_rand_generator fallback{crypto::clock_and_process_seed()};
        for (auto & byte : id_)
            byte = static_cast<std::uint8_t>(fallback() >> 56);
    }
}

bool ttl_move_owner::begin(const yvo::id & table)
{
    const std::lock_guard lock{mutex_};
    if (std::ranges::find(moving_, table) != moving_.end()) return false;
    moving_.push_back(table);
    return true;
}

void ttl_move_owner::end(const yvo::id & table) noexcept
{
    const std::lock_guard lock{mutex_};
    std::erase(moving_, table);
}

bool ttl_move_owner::moving(const yvo::id & table) const
{
    const std::lock_guard lock{mutex_};
    return std::ranges::find(moving_, table) != moving_.end();
}

std::chrono::steady_clock::duration ttl_move_owner::unchanged_for(const yvo::id & table,
                                                                  std::string_view bytes)
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock{mutex_};
    auto seen = std::ranges::find(observed_, table, &observed_marker::table);
    if (seen == observed_.end()) {
        observed_.push_back({table, std::string{bytes}, now});
        return {};
    }
    if (seen->bytes != bytes) {
        seen->bytes.assign(bytes);
        seen->since = now;
        return {};
    }
    return now - seen->since;
}

void ttl_move_owner::forget_marker(const yvo::id & table) noexcept
{
    const std::lock_guard lock{mutex_};
    std::erase_if(observed_, [&](const observed_marker & seen) { return seen.table == table; });
}

namespace {

// One entry a table, the oldest forgotten past a few hundred: a table
// forgotten is read or listed again by its next write that needs it.
template <typename Known, typename Entry> void note_in(std::vector<Known> & known, Entry && entry)
{
    const auto found = std::ranges::find(known, entry.table, [](const Known & k) { return k.table; });
    if (found != known.end()) {
        *found = std::forward<Entry>(entry);
        return;
    }
    if (known.size() >= 256) known.erase(known.begin());
    known.push_back(std::forward<Entry>(entry));
}

template <typename Known> const Known * find_in(const std::vector<Known> & known, const yvo::id & table)
{
    const auto found = std::ranges::find(known, table, [](const Known & k) { return k.table; });
    return found == known.end() ? nullptr : &*found;
}

} // namespace

std::optional<std::optional<std::string>> ttl_move_owner::generations::of(const yvo::id & table) const
{
    const auto * found = find_in(noted_, table);
    if (found == nullptr) return std::nullopt;
    return found->generation;
}

void ttl_move_owner::generations::note(const yvo::id & table, const std::optional<std::string> & generation)
{
    note_in(noted_, noted{table, generation});
}

void ttl_move_owner::generations::forget(const yvo::id & table) noexcept
{
    std::erase_if(noted_, [&](const noted & known) { return known.table == table; });
}

std::optional<std::optional<std::string>> ttl_move_owner::settled_generation(const yvo::id & table) const
{
    const std::lock_guard lock{mutex_};
    return settled_.of(table);
}

void ttl_move_owner::note_settled(const yvo::id & table, const std::optional<std::string> & generation)
{
    const std::lock_guard lock{mutex_};
    settled_.note(table, generation);
    calm_.note(table, generation);
}

void ttl_move_owner::forget_settled(const yvo::id & table) noexcept
{
    const std::lock_guard lock{mutex_};
    settled_.forget(table);
    calm_.forget(table);
}

std::optional<std::optional<std::string>> ttl_move_owner::calm_generation(const yvo::id & table) const
{
    const std::lock_guard lock{mutex_};
    return calm_.of(table);
}

void ttl_move_owner::note_calm(const yvo::id & table, const std::optional<std::string> & generation)
{
    const std::lock_guard lock{mutex_};
    calm_.note(table, generation);
}

std::optional<ttl_move_owner::bucket_layout>
ttl_move_owner::layout_in(const yvo::id & table, const std::optional<std::string> & generation) const
{
    const std::lock_guard lock{mutex_};
    const auto * found = find_in(layouts_, table);
    if (found == nullptr || found->generation != generation) return std::nullopt;
    return found->layout;
}

void ttl_move_owner::note_layout(const yvo::id & table, const std::optional<std::string> & generation,
                                 bucket_layout layout)
{
    const std::lock_guard lock{mutex_};
    note_in(layouts_, settled_layout{table, generation, layout});
}

bool ttl_move_owner::listed_under(const yvo::id & table, const listing & found) const
{
    const std::lock_guard lock{mutex_};
    const auto * known = find_in(listed_, table);
    return known != nullptr && known->found == found;
}

void ttl_move_owner::note_listed_under(const yvo::id & table, listing found)
{
    const std::lock_guard lock{mutex_};
    note_in(listed_, listed{table, std::move(found)});
}

std::optional<ttl_move_owner::listing> ttl_move_owner::listing_of(const yvo::id & table) const
{
    const std::lock_guard lock{mutex_};
    const auto * known = find_in(listed_, table);
    if (known == nullptr) return std::nullopt;
    return known->found;
}

} // namespace yvo::client

#include "client/handle/ttl_move_owner.hpp"

#include "crypto/random.hpp"
#include "crypto/weak_rand.hpp"

#include <algorithm>

namespace yvo::client {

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

std::optional<std::optional<std::string>> ttl_move_owner::settled_generation(const yvo::id & table) const
{
    const std::lock_guard lock{mutex_};
    const auto found = std::ranges::find(settled_, table, &settled::table);
    if (found == settled_.end()) return std::nullopt;
    return found->generation;
}

void ttl_move_owner::note_settled(const yvo::id & table, const std::optional<std::string> & generation)
{
    const std::lock_guard lock{mutex_};
    const auto found = std::ranges::find(settled_, table, &settled::table);
    if (found != settled_.end()) {
        found->generation = generation;
        return;
    }
    // A handle that writes many tables keeps the last few hundred.
    if (settled_.size() >= 256) settled_.erase(settled_.begin());
    settled_.push_back({table, generation});
}

void ttl_move_owner::forget_settled(const yvo::id & table) noexcept
{
    const std::lock_guard lock{mutex_};
    std::erase_if(settled_, [&](const settled & known) { return known.table == table; });
}

namespace {

// One entry a table, the oldest forgotten past a few hundred: a table
// forgotten is read or listed again by its next write that needs it.
template <typename Layouts>
void note_in(Layouts & layouts, const yvo::id & table, const std::optional<std::string> & generation,
             ttl_move_owner::bucket_layout layout)
{
    const auto found = std::ranges::find(layouts, table, [](const auto & known) { return known.table; });
    if (found != layouts.end()) {
        *found = {table, generation, layout};
        return;
    }
    if (layouts.size() >= 256) layouts.erase(layouts.begin());
    layouts.push_back({table, generation, layout});
}

template <typename Layouts>
std::optional<ttl_move_owner::bucket_layout> find_in(const Layouts & layouts, const yvo::id & table,
                                                     const std::optional<std::string> & generation)
{
    const auto found = std::ranges::find(layouts, table, [](const auto & known) { return known.table; });
    if (found == layouts.end() || found->generation != generation) return std::nullopt;
    return found->layout;
}

} // namespace

std::optional<ttl_move_owner::bucket_layout>
ttl_move_owner::layout_in(const yvo::id & table, const std::optional<std::string> & generation) const
{
    const std::lock_guard lock{mutex_};
    return find_in(layouts_, table, generation);
}

void ttl_move_owner::note_layout(const yvo::id & table, const std::optional<std::string> & generation,
                                 bucket_layout layout)
{
    const std::lock_guard lock{mutex_};
    note_in(layouts_, table, generation, layout);
}

bool ttl_move_owner::listed_under(const yvo::id & table, const std::optional<std::string> & generation,
                                  bucket_layout layout) const
{
    const std::lock_guard lock{mutex_};
    return find_in(listed_, table, generation) == layout;
}

void ttl_move_owner::note_listed_under(const yvo::id & table, const std::optional<std::string> & generation,
                                       bucket_layout layout)
{
    const std::lock_guard lock{mutex_};
    note_in(listed_, table, generation, layout);
}

} // namespace yvo::client

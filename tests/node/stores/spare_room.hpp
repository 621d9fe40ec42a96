#pragma once

// The storage of rows a node dropped, kept for the pushes that follow. A push
// of a million rows fills tens of megabytes of columns; taken fresh from the
// system each time (a benchmark removes its table between pushes), those
// pages are zeroed by the kernel as they are first touched, which costs more
// than storing the rows. Kept vectors are handed back empty, with their room.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

class spare_room
{
  public:
    using span_list = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    // Keeps the room of a vector no longer needed (its values are dropped).
    void keep(std::vector<std::int64_t> && words) { keep_in(words_, std::move(words)); }
    void keep(span_list && spans) { keep_in(spans_, std::move(spans)); }
    void keep(std::string && bytes) { keep_in(bytes_, std::move(bytes)); }
    void keep(std::vector<std::uint8_t> && flags) { keep_in(flags_, std::move(flags)); }

    // An empty vector with room for `size` values when one was kept (the
    // smallest such), else a new one.
    std::vector<std::int64_t> words(std::size_t size) { return take(words_, size); }
    span_list spans(std::size_t size) { return take(spans_, size); }
    std::string bytes(std::size_t size) { return take(bytes_, size); }
    std::vector<std::uint8_t> flags(std::size_t size) { return take(flags_, size); }

    // Whether a vector of `bytes` would be kept.
    static constexpr bool keeps(std::size_t bytes) noexcept { return bytes >= smallest_kept_bytes; }

  private:
    // Small vectors are not worth keeping; a few large ones are.
    static constexpr std::size_t smallest_kept_bytes = 64 * 1024;
    static constexpr std::size_t most_kept = 16;

    template <typename Vector> static void keep_in(std::vector<Vector> & kept, Vector && values)
    {
        if (values.capacity() * sizeof(typename Vector::value_type) < smallest_kept_bytes) return;
        values.clear();
        if (kept.size() == most_kept) {
            // The smallest kept one gives way, when the new one is larger.
            auto smallest = kept.begin();
            for (auto at = kept.begin(); at != kept.end(); ++at)
                if (at->capacity() < smallest->capacity()) smallest = at;
            if (smallest->capacity() >= values.capacity()) return;
            kept.erase(smallest);
        }
        kept.push_back(std::move(values));
    }

    template <typename Vector> static Vector take(std::vector<Vector> & kept, std::size_t size)
    {
        auto best = kept.end();
        for (auto at = kept.begin(); at != kept.end(); ++at)
            if (at->capacity() >= size && (best == kept.end() || at->capacity() < best->capacity()))
                best = at;
        if (best == kept.end()) return {};
        Vector values = std::move(*best);
        kept.erase(best);
        return values;
    }

    std::vector<std::vector<std::int64_t>> words_;
    std::vector<span_list> spans_;
    std::vector<std::string> bytes_;
    std::vector<std::vector<std::uint8_t>> flags_;
};

} // namespace yvo::test_node

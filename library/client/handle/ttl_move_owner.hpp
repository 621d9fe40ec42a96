#pragma once

// Who a handle is when it moves a table's rows to the buckets of the table's
// time to live (client/tables/ttl_move.hpp): a random identity of its own,
// written into the move's marker, and the tables its calls are moving now.
// A marker that names the handle while none of its calls moves the table
// was left by one of its calls that ended: the handle takes it over at once,
// where another client waits for the marker's lease to run out.
//
// The handle also notes when it saw each table's marker change: a marker
// counts as its mover's for as long as this handle sees it change within the
// lease, whatever time it claims (a mover's clock, or a marker written by
// hand, may say years ahead).

#include "records/entries/id.hpp"
#include "serialization/uuid.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::kernel {
struct ts_root;
struct table_info;
} // namespace yvo::kernel

namespace yvo::client {

// How long a mover counts as moving without telling the marker again: a
// mover renews it before each of its transactions, far more often.
inline constexpr std::chrono::seconds move_marker_lease{30};

class ttl_move_owner
{
  public:
    using identity = std::array<std::uint8_t, 16>;

    ttl_move_owner();

    const identity & id() const noexcept { return id_; }

    // The lease this handle's moves renew their markers within, and after
    // which it takes over a marker it saw unchanged: move_marker_lease,
    // unless a test of moves that outlast it shortens it on its handles.
    std::chrono::steady_clock::duration marker_lease() const noexcept
    {
        return std::chrono::steady_clock::duration{marker_lease_.load(std::memory_order_relaxed)};
    }
    void set_marker_lease(std::chrono::steady_clock::duration lease) noexcept
    {
        marker_lease_.store(lease.count(), std::memory_order_relaxed);
    }

    // Marks the table as moved by a call of this handle; false when another
    // call of the handle is moving it already.
    bool begin(const yvo::id & table);
    void end(const yvo::id & table) noexcept;
    bool moving(const yvo::id & table) const;

    // How long the table's marker has held `bytes` as this handle saw it:
    // zero when it first sees them (or sees them again after other bytes),
    // then the time since. A table whose marker is gone is forgotten.
    std::chrono::steady_clock::duration unchanged_for(const yvo::id & table, std::string_view bytes);
    void forget_marker(const yvo::id & table) noexcept;

    // The move generation this handle last read of the table while no move
    // of it was unfinished (an empty generation: no move ever started). A
    // transactional write that meets stored rows takes it as what it
    // started from, and reads the marker and the generation again before
    // its commit: a move since then changed the generation.
    std::optional<std::optional<std::string>> settled_generation(const yvo::id & table) const;
    void note_settled(const yvo::id & table, const std::optional<std::string> & generation);
    // Forgets the table's calm generation too.
    void forget_settled(const yvo::id & table) noexcept;

    // The move generation this handle last read of the table while no move
    // of it was unfinished, by whichever call read it: the settled one, or
    // one a removal read after its requests (which lists no bucket, so that
    // a table no move ever started on is not known settled by it). A
    // removal takes it as its reading before its requests.
    std::optional<std::optional<std::string>> calm_generation(const yvo::id & table) const;
    void note_calm(const yvo::id & table, const std::optional<std::string> & generation);

    // The time to live (seconds) and shard size (milliseconds) the table's
    // definition held while its moves stood settled at `generation`, as this
    // handle read them then: those name its buckets for as long as that
    // generation stands unfinished by no move (every change raises it first).
    struct bucket_layout
    {
        std::uint64_t ttl_s = 0;
        std::uint64_t shard_ms = 0;

        // As a table's definition gives them, and as a push's copy of it.
        static bucket_layout of(const kernel::ts_root & schema) noexcept;
        static bucket_layout of(const kernel::table_info & table) noexcept;

        bool operator==(const bucket_layout &) const = default;
    };
    std::optional<bucket_layout> layout_in(const yvo::id & table,
                                           const std::optional<std::string> & generation) const;
    void note_layout(const yvo::id & table, const std::optional<std::string> & generation,
                     bucket_layout layout);

    // The tables whose buckets this handle listed and found each named by
    // the time to live and shard size `layout` gives, while their moves
    // stood settled at `generation` (none: no move ever started) and their
    // definition was last written at `defined_at`: a change of the time to
    // live by an earlier release sets it in the definition alone and leaves
    // the rows where they lay, so a shard that then takes rows lies under
    // two names. A write that meets stored rows lists the table's buckets
    // again once any of them differs (ttl_move.hpp).
    struct listing
    {
        std::optional<std::string> generation;
        bucket_layout layout;
        yvo::uuid defined_at;

        bool operator==(const listing &) const = default;
    };
    bool listed_under(const yvo::id & table, const listing & found) const;
    void note_listed_under(const yvo::id & table, listing found);
    // The table's listing, if this handle noted one.
    std::optional<listing> listing_of(const yvo::id & table) const;

  private:
    struct observed_marker
    {
        yvo::id table;
        std::string bytes;
        std::chrono::steady_clock::time_point since;
    };

    identity id_{};
    std::atomic<std::chrono::steady_clock::duration::rep> marker_lease_{
        std::chrono::steady_clock::duration{move_marker_lease}.count()};
    mutable std::mutex mutex_;
    // Few at once: a call moves one table.
    std::vector<yvo::id> moving_;
    // The markers seen standing, one a table: few tables move at once.
    std::vector<observed_marker> observed_;
    // A generation a table, for the last few hundred tables noted.
    class generations
    {
      public:
        std::optional<std::optional<std::string>> of(const yvo::id & table) const;
        void note(const yvo::id & table, const std::optional<std::string> & generation);
        void forget(const yvo::id & table) noexcept;

      private:
        struct noted
        {
            yvo::id table;
            std::optional<std::string> generation;
        };
        std::vector<noted> noted_;
    };
    // One a table a write of this handle met the rows of.
    generations settled_;
    generations calm_;
    struct settled_layout
    {
        yvo::id table;
        std::optional<std::string> generation;
        bucket_layout layout;
    };
    // One a table, its last settled generation's.
    std::vector<settled_layout> layouts_;
    struct listed
    {
        yvo::id table;
        listing found;
    };
    // One a table, its last listing's.
    std::vector<listed> listed_;
};

// Marks a table as moved for as long as it lives (`held()`: it was free).
class ttl_move_turn
{
  public:
    ttl_move_turn(ttl_move_owner & owner, const yvo::id & table) : owner_{owner}, table_{table}
    {
        held_ = owner_.begin(table_);
    }
    ~ttl_move_turn()
    {
        if (held_) owner_.end(table_);
    }
    ttl_move_turn(const ttl_move_turn &) = delete;
    ttl_move_turn & operator=(const ttl_move_turn &) = delete;

    bool held() const noexcept { return held_; }

  private:
    ttl_move_owner & owner_;
    yvo::id table_;
    bool held_ = false;
};

} // namespace yvo::client

#pragma once

// The marker of a move of a table's rows to the buckets its present time to
// live names ("..ts.<table>.bkt.moving", records/entries/bucket_names.hpp):
// a blob that stands from before the table's time to live changes until every
// bucket is moved, so that a write that meets stored rows (ttl_move.hpp)
// learns that some of them may still lie under an earlier time to live. It
// also says who moves the table: two clients moving one table at once would
// both copy the rows of a bucket before either emptied it. Its bytes:
//
//   1 byte   format (1)
//   16 bytes the mover's identity (ttl_move_owner)
//   8 bytes  until when the mover counts as moving, nanoseconds since the
//            epoch on the mover's clock, little-endian; 0 once it stopped
//
// A marker whose mover stopped is taken over by the next mover, and so is
// one that this handle saw unchanged for the lease (a mover tells it again
// far more often): the time it claims is the mover's clock's, or whatever
// was written there, and is not trusted. One that names this handle, while
// none of its calls moves the table, was left by a call of its own that
// ended.

#include "client/handle/ttl_move_owner.hpp"
#include "client/requests/outcome.hpp"
#include "network/call_deadline.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::client {

class node_client_base;

// The marker's bytes as its owner node holds them now (never a replica's):
// none when there is no marker.
yvo_error_t read_move_marker(node_client_base & handle, const alias<> & marker,
                             std::optional<std::string> & content);

// What a table's marker says of its move, as this handle sees it.
struct marker_reading
{
    enum class mover : std::uint8_t
    {
        // No marker: no move is unfinished.
        none,
        // A move is unfinished and nobody moves it: it stopped, or the marker
        // is of another shape, or this handle saw it unchanged for the lease.
        stopped,
        // A call of this handle left it.
        own,
        // Another client moves the table.
        live,
    } state = mover::none;
    // For a live mover: how long until this handle takes the marker over
    // when it stays as it is.
    std::chrono::steady_clock::duration left{};
};

marker_reading read_marker_state(node_client_base & handle, const yvo::id & table,
                                 const std::optional<std::string> & bytes);

// What a removal reads of the moves of its table before its requests and
// after every node answered: a move met it when either read finds one
// moving, or the generation changed between them (a move started).
struct move_watch
{
    // The bytes of the generation entry; none when no move ever started.
    std::optional<std::string> generation;
    // A live mover holds the marker (a stopped move moves nothing).
    bool moving = false;
    // The marker stands (unfinished, moved by another client or not).
    bool unfinished = false;
    // For a live mover: how long until this handle takes its marker over.
    std::chrono::steady_clock::duration left{};
    // The time to live and shard size the table's definition gives, when
    // read with the entries (`move_watch_reads::with_definition`) and the
    // table stands.
    std::optional<ttl_move_owner::bucket_layout> layout;
    // The stamp of the definition's last write, read with it: a change made
    // and undone between two readings leaves the layout as it was.
    yvo::uuid defined_at{};
    // False when either entry could not be read, and the failure then.
    bool read = true;
    yvo_error_t failure = yvo_e_ok;
};

inline bool met_by_move(const move_watch & before, const move_watch & after) noexcept
{
    return before.moving || after.moving || before.generation != after.generation;
}

// A write that compares the rows stored also reads the table's definition,
// in the same request: an earlier release changes the time to live there
// alone, raising no generation (ttl_move.hpp). The stamp of its last write
// alone tells whether it is still the one a listing of the buckets noted.
enum class move_watch_reads : std::uint8_t
{
    moves,
    with_definition,
    with_definition_stamp,
};

move_watch read_move_watch(node_client_base & handle, const alias<> & table,
                           move_watch_reads reads = move_watch_reads::moves);

// The same after a reading with no move unfinished that found `calm`: the
// marker is read, one request later, only when the generation moved on.
// Every move raises the generation as it starts and before it reads a
// bucket, and the generation's bytes name that start alone, so while it
// still reads `calm` no move moved a row since that reading, whatever
// marker a claim not yet raised may have made.
move_watch read_move_watch_since(node_client_base & handle, const alias<> & table, move_watch_reads reads,
                                 const std::optional<std::string> & calm);

// What a write that is met by a move between its requests takes as its
// watch before them: the reading this handle last made of the table's moves
// while none was unfinished, when it holds one (ttl_move_owner's calm
// generation), else one read now. Any reading taken before the requests
// tells as much as one taken just before: a move that started since raised
// the generation, and none stood then to move rows meanwhile.
move_watch move_watch_before(node_client_base & handle, const alias<> & table);

// The watch read after every node answered the write's requests; the handle
// notes it (ttl_move_owner's calm generation) as the next such write's
// reading before when no move is unfinished.
move_watch read_move_watch_after(node_client_base & handle, const alias<> & table);
// The same, given the generation's bytes a read asked beside its rows once a
// node had answered them (none read: nothing): bytes the handle's calm
// reading holds tell, as one read now would, that no move started since, and
// nothing more is asked.
move_watch read_move_watch_after(node_client_base & handle, const alias<> & table,
                                 const std::optional<std::optional<std::string>> & read_beside);

// Reads the table's move watch again while another client moves it, with a
// growing pause, until `deadline`: the last reading (`moving` still set
// when the deadline came first).
move_watch wait_for_other_mover(node_client_base & handle, const alias<> & table,
                                std::chrono::steady_clock::time_point deadline);

// The handle's time-out from now: how long a call waits for another
// client's move.
std::chrono::steady_clock::time_point move_wait_deadline(const node_client_base & handle);

// A change of the time to live, or the finishing of a move a write meets,
// ends within the handle's time-out from its start (or the call's it runs
// in, when that ends first), every step of the move included: a node that
// stopped is waited for once, not at each shard. What the steps reached is
// what the answer tells.
class move_call_bound
{
  public:
    explicit move_call_bound(const node_client_base & handle);

  private:
    network::call_deadline_scope scope_;
};

// The steps that end a move (a round's rollback or commit, the release of
// its claim) go on past the call's deadline by a short grace while this
// lives, so that the nodes that answer take them at once: a quarter of the
// handle's time-out, at most two seconds.
class move_ending_grace
{
  public:
    explicit move_ending_grace(const node_client_base & handle);

  private:
    network::call_deadline_scope scope_;
};

// Whether the call's deadline has passed (no step of the move starts then).
bool move_call_over() noexcept;

// The table's move, claimed by this handle while it lives.
class move_claim
{
  public:
    move_claim(node_client_base & handle, const alias<> & table);
    move_claim(const move_claim &) = delete;
    move_claim & operator=(const move_claim &) = delete;
    // A claim still held stops: the marker stays, its mover stopped.
    ~move_claim();

    // When a claim makes a marker where none stands.
    enum class fresh : std::uint8_t
    {
        // Always: a change of the time to live starts a move of its own.
        always,
        // Only until it saw one: a write that found rows under an earlier
        // name and no marker. A marker that goes while the claim waits for
        // it tells that its move ended, every row moved, and a move of the
        // write's own would only raise the generation that the writes
        // already on their way compare (each would go again, and meet the
        // next such move).
        until_one_seen,
        // Never: a write that found a marker standing.
        never,
    };

    // Makes the marker, or takes over one whose mover stopped: done once
    // held; not done with yvo_e_resource_locked (and when, by its clock,
    // the other mover's time runs out) while another client moves the
    // table, with yvo_e_alias_not_found when no marker stands and `made`
    // says not to make one (the move it stood for ended: the caller reads
    // the table's moves again), or with the code of a failed request.
    // Another client's move is waited for until `deadline` (none: the
    // handle's time-out from now). With `listed_at`, the generation the
    // caller read before it listed the buckets it would move: a marker this
    // claim makes where none stood is removed again, the generation left
    // as it is, once it finds the generation another (a move that started
    // since may have moved every row the listing found), and the claim is
    // not done with yvo_e_alias_not_found.
    outcome claim(fresh made = fresh::always,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                  const std::optional<std::optional<std::string>> & listed_at = std::nullopt);
    // Tells the marker again when a third of its time went by since: the
    // code of a failed request, or yvo_e_resource_locked once another
    // client took the marker over (the move must stop).
    yvo_error_t keep();
    // The move is over: every bucket moved (the marker goes) or not (it
    // stays, its mover stopped, for the next mover to go on). False when
    // neither could be confirmed: the marker may still say that this
    // handle moves the table, and other clients' writes that meet the
    // stored rows wait for it, and are refused, until its lease runs out
    // (this handle takes it over at once).
    bool finish(bool moved) noexcept;

    const alias<> & marker() const noexcept { return marker_; }
    bool held() const noexcept { return held_; }
    // The claim took over a marker that stood: a move was unfinished.
    bool took_over() const noexcept { return took_over_; }
    // The bytes the claim raised the table's move generation to as it
    // started (empty before): the generation tells of this move alone while
    // it holds them.
    const std::string & raised() const noexcept { return raised_; }

  private:
    // Holds the claim made with `mine`, once the generation tells of it.
    outcome started(const std::string & mine, std::chrono::system_clock::time_point now);
    // The same for a marker made where none stood, once the generation is
    // still `listed_at`; the marker goes otherwise.
    outcome started_if_unmoved(const std::string & mine, std::chrono::system_clock::time_point now,
                               const std::optional<std::string> & listed_at);
    // Swaps the marker's bytes for `next` when they are still `expected`:
    // ok, yvo_e_unmatched_content, or the failure.
    yvo_error_t swap(const std::string & expected, const std::string & next);
    // Removes the marker while it holds this claim's bytes: ok once it is
    // gone, or the failure.
    yvo_error_t remove();

    node_client_base & handle_;
    alias<> table_;
    alias<> marker_;
    // The bytes the marker holds while this claim holds it.
    std::string content_;
    std::string raised_;
    std::chrono::system_clock::time_point renewed_{};
    bool held_ = false;
    bool took_over_ = false;
};

} // namespace yvo::client

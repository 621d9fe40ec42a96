#include "client/tables/ttl_move.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tables/definition_change.hpp"
#include "client/tables/ttl_move_marker.hpp"
#include "client/tables/ttl_move_plan.hpp"
#include "client/tables/ttl_move_round.hpp"
#include "client/tables/ttl_move_rows.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "records/entries/bucket_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace yvo::client {

namespace {

// The rows a round reads, about: the shards of a round grow or shrink so
// that a move holds this much at a time, whatever its shards' sizes.
constexpr std::uint64_t round_bytes = 4u << 20;
constexpr std::size_t first_round_shards = 64;
// How often a write reads the table's moves again when the move it waited
// for ended before it could claim it: each such move raised the
// generation, another client's change or write having moved the rows.
constexpr int moves_ended_while_waiting = 8;

// Moves the shards of `plan` in rounds; `result` counts them.
void move_planned(node_client_base & handle, const alias<> & table, const owned_schema & schema,
                  const moved_columns & columns, move_claim & claim, std::span<const shard_to_move> plan,
                  ttl_move_result & result)
{
    std::size_t next = 0;
    std::size_t round = first_round_shards;
    while (next < plan.size()) {
        if (move_call_over()) {
            result.code = yvo_e_timeout;
            result.known =
                fmt::format("the handle's time-out of {} ms ran out", handle.call_timeout().count());
            break;
        }
        if (const yvo_error_t kept = claim.keep(); is_failure(kept)) {
            result.code = kept;
            result.known = kept == yvo_e_resource_locked
                               ? "another client took over the move"
                               : fmt::format("its marker could not be renewed ({})", error_string(kept));
            break;
        }
        std::span shards = plan.subspan(next, std::min(round, plan.size() - next));
        move_round_outcome out;
        // A round is run again while another transaction holds changes of
        // one of its buckets (a push taken in before the time to live
        // changed, or one into the present bucket), for at most the handle's
        // time-out.
        const auto deadline = network::within_call(move_wait_deadline(handle));
        // The last refusal for another transaction's holds: an attempt after
        // it that the call's time-out cut short was stopped by those holds,
        // not by a node that would not answer, and is told as them.
        std::optional<move_round_outcome> held_off;
        for (int attempt = 0;; ++attempt) {
            out = move_round(handle, table, schema, columns, shards);
            if (held_off && out.code == yvo_e_timeout && !out.decided && move_call_over())
                out = std::move(*held_off);
            // Fewer shards a round, and a growing pause of its own, let that
            // transaction end and keep the round out of step with a writer;
            // a pause that would end past the deadline is not made.
            const std::chrono::milliseconds pause{(1u << std::min(attempt, 7)) +
                                                  handle.random().uniform_below(8)};
            if (out.code != yvo_e_conflict || move_call_over() ||
                std::chrono::steady_clock::now() + pause >= deadline)
                break;
            held_off = out;
            shards = shards.first(std::max<std::size_t>(1, shards.size() / 2));
            round = shards.size();
            std::this_thread::sleep_for(pause);
        }
        if (is_failure(out.code)) {
            // Another transaction's holds, waited for above within the
            // handle's time-out, are told as a lock: as a conflict, the
            // call's frame would run the whole change again for the
            // transaction wait, meeting the same holds each time (one left
            // open lasts until the cluster ends it).
            result.code = out.code == yvo_e_conflict ? yvo_e_resource_locked : out.code;
            result.known = std::move(out.known);
            break;
        }
        next += shards.size();
        if (out.bytes > 2 * round_bytes)
            round = std::max<std::size_t>(1, round / 2);
        else if (out.bytes < round_bytes / 2)
            round =
                std::min<std::size_t>(round * 2, std::max<std::uint64_t>(handle.client_max_batch_load(), 1));
    }
    result.left += plan.size() - next;
    // Once every round of the plan ran: a read that began before one of them
    // reads the emptied buckets as they were until it is done.
    result.left_empty += remove_emptied_buckets(handle, table, plan.first(next));
}

// Whether a bucket of the table lies under a name its present time to live
// does not give, its moves standing settled at `watch`'s generation. A
// change of the time to live by an earlier release sets it in the
// definition alone and raises no generation: a shard that held rows then
// lies under the earlier name, and under the present one once rows came
// after. A write that met one of them would compare its rows with that
// one's alone (a deduplicating push would store a row beside its equal in
// the other). Listed once a handle, generation and write of the
// definition: a change of this release raises the generation first, and
// one of an earlier release writes the definition (also when it is undone
// before this handle reads it again).
yvo_error_t left_under_earlier_names(node_client_base & handle, const alias<> & table,
                                     const move_watch & watch, bool & left)
{
    left = false;
    // The write itself tells of a table it cannot find.
    if (!watch.layout) return yvo_e_ok;
    if (handle.ttl_moves().listed_under(table.id, {watch.generation, *watch.layout, watch.defined_at}))
        return yvo_e_ok;
    const auto schema = read_definition(handle, table);
    if (!schema) return yvo_e_ok;
    const auto listed = ttl_move_owner::bucket_layout::of(schema->root());
    std::vector<shard_to_move> plan;
    // An aggregated table's buckets are not moved.
    if (!(*schema)->aggregated) {
        if (const yvo_error_t planned =
                plan_ttl_move(handle, table, (*schema)->shard_size.count(), (*schema)->ttl.count(), plan);
            is_failure(planned))
            return planned;
    }
    left = !plan.empty();
    if (left) return yvo_e_ok;
    handle.ttl_moves().note_listed_under(table.id, {watch.generation, listed, watch.defined_at});
    // The names a push's copy of the table must give (pushes_beside_moves.hpp).
    // Read after the watch found the generation settled, the definition is
    // that generation's or a later one's, never an earlier one's: the
    // watch's own, read beside the generation from another node, may be.
    handle.ttl_moves().note_layout(table.id, watch.generation, listed);
    return yvo_e_ok;
}

// After a move of this handle that found the table as `before` read it,
// moved every shard and ended (the generation `raised` its own): the move
// listed the buckets once it raised the generation and left each under the
// name the definition gives, as a listing that finds none under another
// would note. Noted only while `after` finds the generation still the
// move's, no move unfinished and the definition the one it moved by (a
// write of it since, by an earlier release say, may have renamed rows):
// the write's own commit then need not list them again.
void note_moved_listing(node_client_base & handle, const alias<> & table, const move_watch & before,
                        const move_watch & after, const std::string & raised)
{
    if (raised.empty() || after.unfinished || after.generation != raised || !after.layout ||
        after.layout != before.layout || after.defined_at != before.defined_at)
        return;
    handle.ttl_moves().note_listed_under(table.id, {after.generation, *after.layout, after.defined_at});
}

} // namespace

ttl_move_result move_earlier_buckets(node_client_base & handle, const alias<> & table, move_claim & claim)
{
    ttl_move_result result;
    const auto schema = read_definition(handle, table);
    if (!schema) {
        result.code = yvo_e_alias_not_found;
        result.known = fmt::format("Could not read the definition of table '{}'", table.name);
        return result;
    }
    if ((*schema)->aggregated) return result;
    const moved_columns columns{schema->root()};
    // A push taken in before the time to live changed and not committed yet
    // is listed too: its bucket is one the move waits for.
    std::vector<shard_to_move> plan;
    if (const yvo_error_t listed =
            plan_ttl_move(handle, table, (*schema)->shard_size.count(), (*schema)->ttl.count(), plan);
        is_failure(listed)) {
        result.code = listed;
        result.known =
            fmt::format("Could not list the buckets of table '{}' ({})", table.name, error_string(listed));
        return result;
    }
    result.shards = plan.size();
    move_planned(handle, table, *schema, columns, claim, plan, result);
    return result;
}

std::string ttl_move_result::why() const
{
    return known.empty() ? error_string(code) : known;
}

std::string describe_rows_left(const ttl_move_result & move)
{
    if (move.shards == 0)
        return fmt::format("its rows were not moved to the buckets it names ({})", move.why());
    return fmt::format("{} of its {} shards still hold rows in buckets named by an earlier time to live ({})",
                       move.left, move.shards, move.why());
}

outcome moved_outcome(const alias<> & table, std::int64_t ttl_s, outcome set, const ttl_move_result & move)
{
    if (move.code == yvo_e_ok) return set;
    const std::string why = move.why();
    // The root may not be set: what is known of it comes first.
    if (set.unknown()) {
        set.known +=
            move.shards == 0
                ? fmt::format(" Its rows were not moved to the buckets of its time to live ({}).", why)
                : fmt::format(" Of its {} shards under an earlier time to live, {} still hold rows "
                              "there ({}).",
                              move.shards, move.left, why);
        return set;
    }
    return outcome::in_part(fmt::format(
        "The time to live of table '{}' is set to {} s, but {}: run the statement again to move them.",
        table.name, ttl_s, describe_rows_left(move)));
}

std::optional<std::string> finish_unfinished_move(node_client_base & handle, const alias<> & table)
{
    const alias<> marker = compute_ts_move_marker_alias(slice{table.name});
    const auto refuse = [&](yvo_error_t code, std::string_view why) {
        throw api_exception(code, log::level::error,
                            "A change of the time to live of table '{}' is unfinished: some of its rows may "
                            "still lie in buckets named by an earlier one, which this write would not meet "
                            "({}). Run ALTER TABLE ... SET TTL (or yvo_ts_set_ttl) on the table again with "
                            "its time to live; nothing was written.",
                            table.name, why);
    };
    // A move that another client ended while this write waited for it is
    // read again: it raised the generation, and may have left no row to
    // move. The write waits for other clients' moves within the handle's
    // time-out in all.
    const auto deadline = move_wait_deadline(handle);
    for (int reading = 0;; ++reading) {
        move_watch watch = read_move_watch(handle, table, move_watch_reads::with_definition);
        if (!watch.read)
            throw api_exception(yvo_e_unstable_cluster, log::level::error,
                                "Could not tell whether the rows of table '{}' all lie under its time to "
                                "live: its marker {} could not be read.",
                                table.name, marker.name);
        if (!watch.unfinished) {
            bool left = false;
            if (const yvo_error_t listed = left_under_earlier_names(handle, table, watch, left);
                is_failure(listed))
                throw api_exception(yvo_e_unstable_cluster, log::level::error,
                                    "Could not tell whether the rows of table '{}' all lie under its time "
                                    "to live: its buckets could not be listed ({}).",
                                    table.name, error_string(listed));
            if (!left) {
                // What the handle's next write that meets the rows starts
                // from (a removal's reading before its requests, say).
                handle.ttl_moves().note_settled(table.id, watch.generation);
                return std::move(watch.generation);
            }
            // Moved as an unfinished move is: once, by this write or another
            // client's, and the generation tells of it from then on.
        }
        // The generation this write's own move raised.
        std::string raised;
        {
            const ttl_move_turn turn{handle.ttl_moves(), table.id};
            if (!turn.held()) refuse(yvo_e_resource_locked, "another call of this handle is moving them");
            move_claim claim{handle, table};
            // A move of another client that ended since the listing raised
            // the generation: the listing is read again rather than moved
            // by (it would move nothing, and raise the generation that the
            // writes on their way compare).
            const auto claimed =
                watch.unfinished ? claim.claim(move_claim::fresh::never, deadline)
                                 : claim.claim(move_claim::fresh::until_one_seen, deadline, watch.generation);
            if (claimed.code == yvo_e_alias_not_found && reading + 1 < moves_ended_while_waiting &&
                std::chrono::steady_clock::now() < deadline)
                continue;
            if (!claimed.made()) {
                // Another client's move still under way: the write waits no
                // longer than the handle's time-out, and may go again after
                // it.
                if (claimed.code == yvo_e_resource_locked || claimed.code == yvo_e_alias_not_found)
                    throw api_exception(
                        yvo_e_resource_locked, log::level::error,
                        "{} This write would not meet the rows still under an earlier time to "
                        "live: nothing of it was written; send it again once that change is done.",
                        claimed.known.empty() ? fmt::format("Other clients kept moving the rows of table "
                                                            "'{}' to the buckets of its time to live.",
                                                            table.name)
                                              : claimed.known);
                refuse(claimed.code, claimed.known.empty() ? error_string(claimed.code) : claimed.known);
            }
            const auto move = move_earlier_buckets(handle, table, claim);
            claim.finish(move.finished());
            if (move.code != yvo_e_ok)
                refuse(move.code,
                       fmt::format("{} of {} shards are left: {}", move.left, move.shards, move.why()));
            raised = claim.raised();
        }
        const move_watch after = read_move_watch(handle, table, move_watch_reads::with_definition);
        if (!after.read)
            throw api_exception(after.failure, log::level::error,
                                "Could not read the move generation of table '{}' after finishing its move "
                                "({}).",
                                table.name, error_string(after.failure));
        note_moved_listing(handle, table, watch, after, raised);
        return after.generation;
    }
}

} // namespace yvo::client

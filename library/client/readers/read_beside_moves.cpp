#include "client/readers/read_beside_moves.hpp"

#include "client/tables/ttl_move_marker.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace yvo::client {

std::string moved_during_read_message(std::string_view table)
{
    return fmt::format("The rows of table '{}' were being moved to the buckets of its time to live during "
                       "the read (a change of its time to live by another client, ALTER TABLE ... SET TTL), "
                       "within each attempt of the handle's time-out: rows read before and after the move "
                       "are not handed out together. Read again.",
                       table);
}

yvo_error_t read_beside_moves(node_client_base & handle, std::span<const alias<>> tables,
                              const std::function<yvo_error_t()> & read,
                              const generation_read_beside & beside)
{
    const auto deadline = move_wait_deadline(handle);
    // The first attempt starts from the handle's last reading of a table's
    // moves with none unfinished, as a removal does: a move started since
    // raised the generation that the reading after finds. Otherwise, and
    // once a move met an attempt, a move under way is waited for first: a
    // read beside it would be met.
    const auto watch_before = [&](const alias<> & table, bool first) {
        if (first)
            if (move_watch calm = move_watch_before(handle, table); !calm.moving) return calm;
        return wait_for_other_mover(handle, table, deadline);
    };
    for (bool first = true;; first = false) {
        std::vector<move_watch> before;
        before.reserve(tables.size());
        // A read that cannot tell whether a move meets it fails as its
        // first step did (a node that does not answer fails the read alike).
        for (const auto & table : tables) {
            before.push_back(watch_before(table, first));
            if (!before.back().read) return before.back().failure;
        }
        const yvo_error_t code = read();
        if (is_failure(code)) return code;
        const alias<> * met = nullptr;
        for (std::size_t t = 0; t < tables.size() && met == nullptr; ++t) {
            const move_watch after =
                read_move_watch_after(handle, tables[t], beside ? beside(t) : std::nullopt);
            // A watch that could not be read after the rows came in tells
            // nothing: the node went since.
            if (after.read && met_by_move(before[t], after)) met = &tables[t];
        }
        if (met == nullptr) return code;
        if (std::chrono::steady_clock::now() >= deadline) throw moved_during_read(met->name);
    }
}

namespace {

// As many retries as a read's conflicts get in the flat interface's frame.
constexpr int conflict_retries = 5;

} // namespace

yvo_error_t read_again_after_conflicts(node_client_base & handle, const alias<> & table,
                                       const std::function<yvo_error_t()> & read)
{
    const auto deadline = move_wait_deadline(handle);
    std::optional<move_watch> first;
    bool met = false;
    auto pause = std::chrono::milliseconds{10};
    for (int retry = 0;; ++retry) {
        const yvo_error_t code = read();
        if (code != yvo_e_conflict) return code;
        const move_watch watch = wait_for_other_mover(handle, table, deadline);
        if (watch.read) {
            met = met || watch.moving || (first && first->generation != watch.generation);
            if (!first) first = watch;
        }
        if (retry >= conflict_retries || std::chrono::steady_clock::now() + pause >= deadline) {
            if (met) throw moved_during_read(table.name);
            return code;
        }
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

} // namespace yvo::client

#pragma once

// Faults of the clients road at the end of a move and at its start, drawn
// with chances of their own (so that the road's other draws stay those of
// the rounds before them) in rounds that draw no other fault: the node
// that holds the table's move marker frozen at the marker's removal and
// resumed 1.5 time-outs later, every request to it held meanwhile and
// carried out then; a node that ends once it applied the marker's removal,
// the marker's making, or the removal of an emptied bucket (the marker's
// node or another), started again when the round's faults end.
//
// A write whose call ran while a node was frozen may have had requests
// held there past its answer, carried out once the node resumed: its
// failure may have written it, up to then (`beside_freeze`).

#include "node/test_node.hpp"
#include "soak/model.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace yvo::soak {

struct round_plan;
struct round_answers;

// Adds the round's faults at the ends of a move to `plan.faults`, on a
// cluster of `nodes` nodes, in some of the rounds that drew none.
void draw_move_end_faults(std::uint64_t seed, std::size_t nodes, round_plan & plan);

// When a node was frozen in a round, on the steady clock (ns): 0 for none.
struct freeze_window
{
    std::int64_t from_ns = 0;
    std::int64_t until_ns = 0;
};

// Resumes the node a round's freeze froze, `hold` after it froze, and
// notes when.
class freeze_lifter
{
  public:
    // Watches only in a round whose faults freeze a node.
    freeze_lifter(test_node::cluster & nodes, const round_plan & plan, std::chrono::milliseconds hold);
    ~freeze_lifter();
    freeze_lifter(const freeze_lifter &) = delete;
    freeze_lifter & operator=(const freeze_lifter &) = delete;

    // Stops watching (the round's faults end next); the window so far, its
    // end now for a node still frozen.
    freeze_window stop();

  private:
    void watch(std::chrono::milliseconds hold);

    test_node::cluster & nodes_;
    std::atomic<bool> stopping_{false};
    freeze_window window_;
    std::thread thread_;
};

// What a write's answer claims, and until when it may still land, when its
// call ran while a node was frozen: a failure may have been written.
void beside_freeze(const freeze_window & freeze, std::int64_t started, std::int64_t & ended,
                   outcome & claimed);

// Whether every change of the round's changing handle answered 0.
bool every_change_answered_0(const round_answers & answers);

// A marker left by a move is said in the answer of the change whose move
// it was (a writer only finishes a move a marker tells of): once every
// change answered 0, neither a fresh handle's read once the faults ended
// nor the change run again is held by a mover's marker. What is wrong, or
// none.
std::optional<std::string> marker_behind_successes(const round_answers & answers);

} // namespace yvo::soak

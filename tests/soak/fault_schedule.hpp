#pragma once

// The faults the soak sets on the nodes between operations, drawn from the
// run's seed: every reply fault of the test node (late, frozen then
// resumed, dropped, cut mid-frame, trickled, ...), the faults of carried
// answers, a node that is stopped and started again, and the commit of a
// transaction left unanswered once every node prepared it.

#include "node/faults.hpp"
#include "node/test_node.hpp"
#include "soak/random.hpp"

#include <yvo/error.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace yvo::soak {

struct node_fault
{
    enum class kind : std::uint8_t
    {
        reply,
        carried,
        stopped,
    };

    std::size_t node = 0;
    kind what = kind::reply;
    test_node::reply_fault reply;
    test_node::carried_reply_fault carried;

    // "node 1: reply drop x2 (skip 1, message 8)"
    std::string text() const;
    // The name counted in the run's tally: "reply drop", "carried status", "stopped".
    std::string tally_name() const;
};

// The faults of one round: none, or one per chosen node.
struct fault_round
{
    std::vector<node_fault> faults;
    // When not empty, the round runs one operation drawn among these
    // (operation_mix.cpp names): a round whose fault only an operation of
    // theirs meets.
    std::vector<std::string> operations;
    // Operations the round runs after its own, by name, under the number of
    // the last and drawing from chances of their own: the run's draws stay
    // those of the runs before they came.
    std::vector<std::string> then;
    // When not empty, the only codes an operation of a kind in
    // `answered_kinds` (operation_result::kind) may answer in this round: a
    // fault after which any other answer says what did not happen.
    std::vector<yvo_error_t> answers;
    std::vector<std::string> answered_kinds;
    std::string text() const;
};

// Draws a round of faults; `call_timeout_ms` scales the delays. Some rounds
// leave the commit of a transactional write decided but unanswered (the
// node ends once it applied it, or holds it until the round ends) and run
// one such write, so that the answer that must say "may have been applied"
// is met often, not only when a commit fault happens to meet one. Others
// have one or two nodes store a fast push or an IMPORT and answer it in a
// form the client cannot read, others have them apply a write of a single
// entry, a tag change, a removal or a SET TTL and lose, delay or garble its
// answer, and others set no fault and run a read
// beside another handle's change of the table's definition. A fault
// whose name (node_fault::tally_name) holds one of `without` is drawn again:
// a run that must get past a fault it already knows.
fault_round draw_faults(random_source & chance, std::size_t node_count, int call_timeout_ms,
                        const std::vector<std::string> & without = {});

// A fault of its own for a backup call on `node`: a reply or carried fault
// of the node's replies to requests carrying `message` (an earlier answer
// played back, the request lost before it is applied or held on its way,
// the answer late, lost, cut or unreadable, the node ending once it applied
// it, or frozen until the fault ends).
fault_round backup_faults(random_source & chance, std::size_t node, std::uint16_t message,
                          int call_timeout_ms);

// Whether the run was asked to leave out the fault's kind (a word of its
// tally name).
bool left_out(const node_fault & f, const std::vector<std::string> & without);

// The longest delay of the round's requests held on their way past
// `call_timeout_ms` (0: none): how long after its call's answer such a
// request may still be carried out.
std::chrono::milliseconds held_past_time_out(const fault_round & round, int call_timeout_ms);

// Sets the round's faults on the nodes.
void set_faults(test_node::cluster & nodes, const fault_round & round);
// Ends every fault: clears the switches, resumes a frozen node and starts a
// stopped or ended one again.
void end_faults(test_node::cluster & nodes, const fault_round & round);

} // namespace yvo::soak

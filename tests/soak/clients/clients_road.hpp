#pragma once

// The clients road (soak_faults --clients): several clients at once beside
// a change of a table's definition, on a secured test cluster of one node
// or three. Each round makes a table of its own with rows, then runs at
// once two clients on handles of this process and one in a second process
// (every push mode, INSERT, UPDATE, DELETE, IMPORT with DEDUPLICATE, and
// every reader: SELECT in time order, the bulk reader and its Arrow
// stream, the local and the random reader, COPY, the Arrow export), while
// a third handle changes the table's time to live (moving its rows), adds,
// renames and drops columns; faults meet a step of the move (round_plan.hpp),
// and another user puts entries under the table's reserved names. Then the
// faults end, the change is run again (the time to live the table holds),
// and every answer is judged against a model of what the answers claimed
// (row_history.hpp): every read that answered 0 gave every row once, with
// a value it may hold, rows at one time in the order pushed; every refusal
// names the change and says what stands; the table read back holds what
// the writes' answers claim, under its present time to live; the entries
// put there are left as they were. The road stops at the first round that
// finds something and prints the round's plan, the answers, the
// differences and the command that replays the round (`--keep-going`: goes
// on, and ends with the rounds that found something).

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

struct clients_options
{
    std::uint64_t seed = 1;
    std::size_t nodes = 3;
    // The rounds run: from `first_round`, `rounds` of them (0: no limit),
    // and for at most `seconds` (0: no limit).
    std::uint64_t first_round = 1;
    std::uint64_t rounds = 0;
    std::uint64_t seconds = 60;
    int call_timeout_ms = 1'000;
    bool verbose = false;
    // Goes on after a round that found something (each is printed with its
    // replay), rather than stopping at the first.
    bool keep_going = false;
    // Checks left out: those of faults known and not mended yet
    // (clients_checks.hpp lists them).
    std::vector<std::string> unchecked;
};

// 0 when nothing was found, 1 when something was, 2 when the road could
// not start.
int run_clients_road(const clients_options & options);

// The second process of a round: `arguments` are the cluster's address,
// the login file, the table, its span, the folder, the steps' file and the
// answers' file. 0 once every step ran and its answer is written.
int run_client_process(const std::vector<std::string> & arguments);

} // namespace yvo::soak

#pragma once

// What the load must show of the client's memory and threads, and of the
// time its calls take as the tables fill.

#include "call_times.hpp"

#include <array>
#include <string>
#include <vector>

namespace soak_load {

struct memory_figures
{
    double start = 0; // before the first handle opened
    // The service's handle connected, its tables made, before the load.
    double connected = 0;
    double warm = 0;   // the first sample of the load
    double second = 0; // the second sample
    double half = 0;   // the sample at half the run
    double end = 0;    // the last sample of the load
    // 10 s after the load's threads ended, with one handle still open.
    double after_load = 0;
    double peak = 0; // the highest, read every second
    // After the end check's reads (every table read back through the
    // service's handle) and the handle's idle give-back, before the close:
    // what the close finds.
    double after_check = 0;
    double after_close = 0; // once every handle is closed
    // The C heap's bytes in use once every handle is closed, and the load's
    // own records beside them (printed, not checked).
    double c_heap_after_close = 0;
    double records_after_close = 0;
    // The load's own records (what each call answered, kept for the end
    // check) at half the run and at its end: they grow with the calls and
    // are not the library's, so the release tree's goals leave them out.
    double records_warm = 0;
    double records_half = 0;
    double records_end = 0;
    double records_after_load = 0;
    int threads_start = 0;
    int threads_after_close = 0;
};

// The failed goals, each with its figures; empty when all are met.
std::vector<std::string> failed_goals(const memory_figures & figures, bool sanitized);

// The most a call kind's p50 over the run's last two minutes may be above its
// p50 over the first two: a call costs its own work, not the rows and tables
// that the load added meanwhile. The full read is left out: its work grows
// with the table it reads whole.
inline constexpr double p50_growth_limit = 1.5;
bool work_grows(call_kind kind);

// The busy load (`--busy`) checks the calls whose work is the same from the
// first call to the last, whatever the tables hold: a push of 100 to 1 600
// rows, fast or transactional, an INSERT of a few rows and the SELECT of a
// range of fixed length. There every call waits its turn for the nodes'
// cores and stores behind the reads whose work grows (counts and groups over
// denser data, the full read of a table that grows all along), which take a
// larger share of the nodes as the run goes on: twice the first two minutes'
// p50 leaves that share room, while main's test node of 2 January 2027,
// which answers a node's connections one at a time, slowed the transactional
// push 4.7 times and the SELECT 3.3 times over 20 minutes (and the fast push
// tenfold within the first two).
inline constexpr double busy_p50_growth_limit = 2.0;
bool fixed_size(call_kind kind);
// The growing load (`--growing`) checks the same calls, with the same room,
// beside reads of whole tables that grow to millions of rows: a node that
// answered a connection at a time, or let a push wait for a read of its
// table, slowed them with the reads.
bool reads_whole_table(call_kind kind);

// The kinds whose p50 grew more than the limit (`busy`: the fixed-size kinds
// by the busy load's), each with its figures.
std::vector<std::string> failed_time_goals(const std::array<time_figures, call_kind_count> & opening,
                                           const std::array<time_figures, call_kind_count> & closing,
                                           bool busy);

} // namespace soak_load

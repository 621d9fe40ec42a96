#pragma once

// A read whose answer from one node is larger than the handle's input buffer
// is refused by the handle (which drops the connection that announced it); a
// read changes nothing, so it is asked again in smaller pieces. These are the
// pieces and the failure of a read that cannot be made smaller.

#include "time/interval.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

class node_client_base;

// The ranges in two halves by time: the list cut in the middle when it holds
// several ranges, else the one range cut at its middle instant; nothing when
// that range spans no more than a millisecond (a single instant's rows, or
// one row, that do not fit are then not cut some thirty times more, each time
// answered whole by the node, before failing all the same).
std::optional<std::pair<time::interval_list, time::interval_list>>
halve_in_time(const time::interval_list & ranges);

// A read that cannot tell which of its pieces a node answered with too much
// (its pieces all fold into one result) is asked again whole, every piece
// cut in two, at most this many times: a row that no piece leaves out then
// fails after 2 + 4 + ... + 64 pieces, not after millions.
inline constexpr int most_halving_rounds = 6;

// Cuts every range of `ranges` longer than a millisecond at its middle
// instant, in place, for the `round`th time (from 1); throws as
// throw_answer_too_large for `table` when none can be cut or `round` is past
// most_halving_rounds.
void halve_every_range(const node_client_base & handle, std::string_view table, time::interval_list & ranges,
                       int round);

// The same over pieces each asked for apart: each piece is cut in two
// (halve_in_time), a piece that cannot be cut staying whole.
void halve_pieces(const node_client_base & handle, std::string_view table,
                  std::vector<time::interval_list> & pieces, int round);

// Throws the failure of a read of `table` over `ranges` that a node answers
// with more than the input buffer holds and that cannot be asked for in
// smaller pieces: yvo_e_network_inbuf_too_small, with the table, the ranges,
// the size the answer announced, the limit and the option that raises it.
[[noreturn]] void throw_answer_too_large(const node_client_base & handle, std::string_view table,
                                         const time::interval_list & ranges);

} // namespace yvo::client

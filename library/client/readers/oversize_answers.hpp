#pragma once

// A read whose answer from one node is larger than the handle's input buffer
// is refused by the handle (which drops the connection that announced it); a
// read changes nothing, so it is asked again in smaller pieces. These are the
// pieces and the failure of a read that cannot be made smaller.

#include "time/interval.hpp"

#include <yvo/error.h>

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

// Throws the failure of a read of `table` over `ranges` that a node answers
// with more than the input buffer holds and that cannot be asked for in
// smaller pieces: yvo_e_network_inbuf_too_small, with the table, the ranges,
// the size the answer announced, the limit and the option that raises it.
[[noreturn]] void throw_answer_too_large(const node_client_base & handle, std::string_view table,
                                         const time::interval_list & ranges);

// Reads `ranges` piece by piece, in time order: `read_piece(piece)` asks the
// nodes for the rows of one piece, each piece on its own, and keeps them
// where they fit; it answers yvo_e_network_inbuf_too_small, having kept
// nothing of the piece, when some node's answer to it is larger than the
// input buffer. Such a piece is cut in two (halve_in_time) and its halves
// read in its place, so that only what did not fit is asked again and
// smaller, down to a millisecond; a piece that cannot be cut fails the read
// (throw_answer_too_large, naming the piece). Any other code ends the read
// with it.
template <typename ReadPiece>
yvo_error_t read_in_fitting_pieces(const node_client_base & handle, std::string_view table,
                                   time::interval_list ranges, ReadPiece && read_piece)
{
    // The next piece at the back.
    std::vector<time::interval_list> pending;
    if (!ranges.empty()) pending.push_back(std::move(ranges));
    while (!pending.empty()) {
        time::interval_list piece = std::move(pending.back());
        pending.pop_back();
        const yvo_error_t code = read_piece(piece);
        if (code == yvo_e_ok) continue;
        if (code != yvo_e_network_inbuf_too_small) return code;
        auto cut = halve_in_time(piece);
        if (!cut) throw_answer_too_large(handle, table, piece);
        pending.push_back(std::move(cut->second));
        pending.push_back(std::move(cut->first));
    }
    return yvo_e_ok;
}

} // namespace yvo::client

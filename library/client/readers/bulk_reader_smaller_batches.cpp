// A pass that a node answers with more than the handle's input buffer takes:
// the handle refuses such an answer (and drops its connection), so the pass is
// asked again in smaller batches, halves of halves down to one request, and a
// request whose own answer does not fit is asked again as smaller pieces of
// its shard, cut in time (oversize_answers.hpp). A read changes nothing, so
// asking again is safe. What the other nodes answered to an attempt that one
// node refused is dropped with it, while the attempts that fitted keep
// theirs: every row reaches the pass once.

#include "client/readers/bulk_reader.hpp"

#include "client/readers/oversize_answers.hpp"
#include "client/requests/carrier_request.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <utility>

namespace yvo::client {

yvo_error_t table_reader::send_pass(protocol::ts::bulk_reader & message, std::uint64_t load)
{
    const yvo_error_t code = send_batch(pending_, pending_buffers_, load);
    if (code != yvo_e_network_inbuf_too_small) return code;
    policy_.clear();
    std::vector<read_part> parts;
    parts.reserve(pending_reads_.size());
    for (std::size_t i = 0; i < pending_reads_.size(); ++i) {
        const auto & read = pending_reads_[i];
        const auto first = ranges_.begin() + static_cast<std::ptrdiff_t>(read.first_piece);
        parts.push_back({read.target, pending_.aliases[i],
                         time::interval_list{first, first + static_cast<std::ptrdiff_t>(read.pieces)}});
    }
    log::emit(
        log::level::info,
        "bulk read of table '{}': a node's answer to {} requests is larger than the client's input buffer; "
        "asking again in smaller batches",
        name_, parts.size());
    return send_smaller(parts, message, load);
}

yvo_error_t table_reader::send_parts(std::span<const read_part> parts, protocol::ts::bulk_reader & message,
                                     std::uint64_t load)
{
    aliased_batch batch;
    std::vector<shared_buffer> buffers;
    batch.aliases.reserve(parts.size());
    batch.requests.reserve(parts.size());
    buffers.reserve(parts.size());
    for (const auto & part : parts) {
        message.ranges = part.ranges;
        auto [error, request, owner] =
            make_carrier_request(part.target, message, chord::request_properties{}, batch.size(),
                                 transaction_.uuid, chord::carrier_type::none);
        if (error) return map_error(error, yvo_e_origin_system_local);
        batch.aliases.push_back(part.alias);
        batch.requests.push_back(std::move(request));
        buffers.push_back(std::move(owner));
    }
    const auto before = policy_.mark();
    const yvo_error_t code = send_batch(batch, buffers, load);
    if (code != yvo_e_network_inbuf_too_small) return code;
    policy_.roll_back(before);
    return send_smaller(parts, message, load);
}

yvo_error_t table_reader::send_smaller(std::span<const read_part> parts, protocol::ts::bulk_reader & message,
                                       std::uint64_t load)
{
    if (parts.size() > 1) {
        const std::size_t half = parts.size() / 2;
        if (const auto code = send_parts(parts.first(half), message, load); is_failure(code)) return code;
        return send_parts(parts.subspan(half), message, load);
    }
    const read_part & part = parts.front();
    auto cut = halve_in_time(part.ranges);
    if (!cut) throw_answer_too_large(handle_, name_, part.ranges);
    const read_part halves[] = {{part.target, part.alias, std::move(cut->first)},
                                {part.target, part.alias, std::move(cut->second)}};
    if (const auto code = send_parts(std::span{halves}.first(1), message, load); is_failure(code))
        return code;
    return send_parts(std::span{halves}.subspan(1), message, load);
}

} // namespace yvo::client

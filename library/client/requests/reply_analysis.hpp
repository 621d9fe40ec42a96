#pragma once

#include "errors/error_detail.hpp"
#include "errors/map_error.hpp"
#include "errors/network_error.hpp"
#include "serialization/chord/chord_message.hpp"
#include "serialization/uuid.hpp"

#include <span>

namespace yvo::client {

// A result the caller did not expect: logs it, then gives its own error
// (remote origin) or, for a success, chord `unexpected_reply`.
error_detail analyze_unexpected_protocol_result(const protocol::result & result);

// A reply of an alternative the caller did not expect: results go to
// analyze_unexpected_protocol_result, anything else is logged and gives chord
// `unexpected_reply`.
error_detail analyze_unexpected_chord_reply(const chord::chord_message & reply);

// Hands a result's profile to the tracker when profiling is on.
template <typename Tracker> void record_profile(Tracker & tracker, const protocol::result & result)
{
    if (!tracker.enabled() || result.measurements.empty()) return;
    tracker.append(result.profile_name, std::span<const perf::measurement>{result.measurements});
}

// Checks the result of an operation whose reply carries no data, keeping the
// stamp the node returned.
template <typename Tracker> struct node_treat_reply
{
    Tracker & tracker;
    yvo::uuid & uuid;

    error_detail operator()(const protocol::result & result) const
    {
        record_profile(tracker, result);
        if (result.error.failed()) return {result.error, map_error(result.error, yvo_e_origin_system_remote)};
        uuid = result.uuid;
        if (result.content.size() != 0)
            return {make_error_code(network::error::spurious_data), yvo_e_invalid_reply};
        return {};
    }
};

template <typename Tracker> node_treat_reply(Tracker &, yvo::uuid &) -> node_treat_reply<Tracker>;

} // namespace yvo::client

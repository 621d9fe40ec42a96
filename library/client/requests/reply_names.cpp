#include "client/requests/reply_names.hpp"

#include <array>

namespace yvo::client {

namespace {

// Fixed texts rather than typeid: they must read the same whatever the
// compiler or the namespaces this library is built in.
constexpr std::array<std::string_view, std::variant_size_v<chord::chord_message>> alternative_names = {
    "N3yvo5chord18chord_request_pingE",
    "N3yvo5chord23chord_request_timestampE",
    "N3yvo5chord20chord_request_configE",
    "N3yvo5chord33chord_request_predecessor_changedE",
    "N3yvo5chord30chord_request_get_successor_ofE",
    "N3yvo5chord23chord_request_new_rangeE",
    "N3yvo5chord23chord_request_node_stopE",
    "N3yvo5chord38chord_request_closest_preceding_fingerE",
    "N3yvo5chord21chord_carrier_requestE",
    "St6vectorIN3yvo5chord21chord_carrier_requestESaIS2_EE",
    "N3yvo5chord19chord_carrier_replyE",
    "St6vectorIN3yvo5chord19chord_carrier_replyESaIS2_EE",
    "N3yvo4uuidE",
    "N3yvo5chord3arcE",
    "N3yvo5chord9node_infoE",
    "N3yvo5chord28config_directory_placeholderE",
    "N3yvo8protocol6resultE",
};

} // namespace

std::string_view reply_name_getter(const chord::chord_message & message) noexcept
{
    if (message.valueless_by_exception()) return "valueless";
    return alternative_names[message.index()];
}

} // namespace yvo::client

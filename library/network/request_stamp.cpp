#include "network/request_stamp.hpp"

#include "errors/chord_error.hpp"
#include "log/emit.hpp"
#include "network/request_ids.hpp"

#include <span>

namespace yvo::network {

namespace {

// The carrier requests of a message: one, a list, or none.
std::span<chord::chord_carrier_request> carried_requests(chord::chord_message & message) noexcept
{
    if (auto * single = std::get_if<chord::chord_carrier_request>(&message)) return {single, 1};
    if (auto * list = std::get_if<std::vector<chord::chord_carrier_request>>(&message)) return *list;
    return {};
}

std::span<chord::chord_carrier_reply> carried_replies(chord::chord_message & message) noexcept
{
    if (auto * single = std::get_if<chord::chord_carrier_reply>(&message)) return {single, 1};
    if (auto * list = std::get_if<std::vector<chord::chord_carrier_reply>>(&message)) return *list;
    return {};
}

bool numbered_by_place(std::span<const chord::chord_carrier_request> requests) noexcept
{
    for (std::size_t i = 1; i < requests.size(); ++i)
        if (requests[i].request_id != requests.front().request_id + i) return false;
    return true;
}

} // namespace

request_stamp::request_stamp(chord::chord_message & message)
{
    const auto requests = carried_requests(message);
    if (requests.empty()) return;
    count_ = requests.size();
    first_ = take_request_ids(count_);
    first_number_ = requests.front().request_id;
    if (!numbered_by_place(requests)) {
        numbers_.reserve(requests.size());
        for (const auto & request : requests)
            numbers_.push_back(request.request_id);
    }
    for (std::size_t i = 0; i < requests.size(); ++i)
        requests[i].request_id = first_ + i;
}

std::uint64_t request_stamp::sender_number(std::uint64_t place) const noexcept
{
    return numbers_.empty() ? first_number_ + place : numbers_[static_cast<std::size_t>(place)];
}

void request_stamp::restore(chord::chord_message & message) const noexcept
{
    const auto requests = carried_requests(message);
    if (requests.size() != count_) return;
    for (std::size_t i = 0; i < requests.size(); ++i)
        requests[i].request_id = sender_number(i);
}

bool request_stamp::refused(const chord::chord_carrier_reply & reply, std::vector<bool> & answered) const
{
    // Unsigned: an id below the first wraps past the count.
    const std::uint64_t place = reply.request_id - first_;
    if (place >= count_ || answered[static_cast<std::size_t>(place)]) {
        log::emit(log::level::error,
                  "refused the answer of request {} to the requests {} to {}: it answers another request",
                  reply.request_id, first_, first_ + count_ - 1);
        return true;
    }
    answered[static_cast<std::size_t>(place)] = true;
    return false;
}

boost::system::error_code request_stamp::take_reply(chord::chord_message & reply) const
{
    const auto replies = carried_replies(reply);
    if (replies.empty()) return {};
    if (count_ == 0) {
        log::emit(log::level::error, "refused a carrier reply to a message that carried no request");
        return make_error_code(chord::error::unexpected_reply);
    }
    std::vector<bool> answered(static_cast<std::size_t>(count_), false);
    for (const auto & carried : replies)
        if (refused(carried, answered)) return make_error_code(chord::error::unexpected_reply);
    for (auto & carried : replies)
        carried.request_id = sender_number(carried.request_id - first_);
    return {};
}

stamped_request::stamped_request(const chord::chord_message & request) : request_{&request}
{
    if (!std::holds_alternative<chord::chord_carrier_request>(request) &&
        !std::holds_alternative<std::vector<chord::chord_carrier_request>>(request))
        return;
    copy_.emplace(request);
    stamp_ = request_stamp{*copy_};
}

} // namespace yvo::network

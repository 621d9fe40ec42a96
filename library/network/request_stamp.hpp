#pragma once

// The ids a message's carrier requests travel with, and the check of the
// answer against them. The senders number their requests as their replies'
// handling reads them (a transaction's running count, a place in a list, 0
// for a single request): numbers that another request, earlier on the same
// connection or in another process, carried too, so that its answer,
// played back, would pass for this one's. On its way out each carrier
// request of a message carries instead an id of the process's own
// (request_ids.hpp), the ids of a list following its places; the answer
// must carry them back, each once, and each of its replies then gets back
// the number its sender gave the request.

#include "serialization/chord/chord_message.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace yvo::network {

class request_stamp
{
  public:
    // Stamps nothing: a message without carrier requests.
    request_stamp() = default;
    // Gives each carrier request of `message` an id of its own, and keeps
    // the numbers its sender gave them.
    explicit request_stamp(chord::chord_message & message);

    // Puts the sender's numbers back into the message this stamped.
    void restore(chord::chord_message & message) const noexcept;

    // Every carrier reply of `reply` (one, or each of a list) must carry the
    // id of a request of the stamped message, no two the same one; each then
    // gets its request's number from the sender back. Any other answer is
    // another request's (unexpected reply), which the node may have sent for
    // a request it carried out, and leaves the reply as it came. A reply of
    // another kind carries no id and passes: its reader judges its kind.
    boost::system::error_code take_reply(chord::chord_message & reply) const;

  private:
    std::uint64_t sender_number(std::uint64_t place) const noexcept;
    bool refused(const chord::chord_carrier_reply & reply, std::vector<bool> & answered) const;

    // The id of the first request, and the count of them.
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
    // The sender's numbers by place, unless they follow the places from
    // `first_number_` (a single request, and most lists).
    std::uint64_t first_number_ = 0;
    std::vector<std::uint64_t> numbers_;
};

// A request as it goes out of a blocking exchange: a copy of the caller's
// message, stamped, when it carries carrier requests; the caller's own
// message otherwise. The caller's message is left as it is: one message
// may go to several nodes at once.
class stamped_request
{
  public:
    explicit stamped_request(const chord::chord_message & request);

    const chord::chord_message & message() const noexcept { return copy_ ? *copy_ : *request_; }
    const request_stamp & stamp() const noexcept { return stamp_; }

  private:
    const chord::chord_message * request_;
    std::optional<chord::chord_message> copy_;
    request_stamp stamp_;
};

} // namespace yvo::network

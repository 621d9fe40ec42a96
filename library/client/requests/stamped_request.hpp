#pragma once

// The requests of a grouped run inside a transaction: routed by their
// target within the batch, stamped with the token's identity (carrier bit
// 0x20 when there is one), no user properties yet (the run attaches them).

#include "client/requests/carrier_request.hpp"
#include "client/requests/transaction_token.hpp"

namespace yvo::client {

inline chord::carrier_type stamped(const transaction_token & token, chord::carrier_type type) noexcept
{
    return token.uuid == yvo::uuid{} ? type : type | chord::carrier_type::transactional;
}

template <protocol::payload_message Message>
carrier_request_result make_stamped_request(const yvo::id & target, const Message & message,
                                            std::uint64_t position, const transaction_token & token,
                                            chord::carrier_type type = chord::carrier_type::none)
{
    return make_carrier_request(target, message, chord::request_properties{}, position, token.uuid,
                                stamped(token, type));
}

} // namespace yvo::client

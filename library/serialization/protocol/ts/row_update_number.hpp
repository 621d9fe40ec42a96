#pragma once

// The number of the message that updates a table's rows (UPDATE; the
// message itself, with its condition and assignments, is the client's:
// client/tables/update_where_message.hpp). It lives here so that the layers
// below the client, the connection broker's replay rule among them, can
// tell such a request from others.

#include <cstdint>

namespace yvo::protocol::ts {

inline constexpr std::uint16_t update_where_number = 138;

} // namespace yvo::protocol::ts

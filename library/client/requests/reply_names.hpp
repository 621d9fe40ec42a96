#pragma once

#include "serialization/chord/chord_message.hpp"

#include <string_view>

namespace yvo::client {

// The run-time type name of the message's alternative, as the cluster's logs
// spell it; the text lives for the whole run.
std::string_view reply_name_getter(const chord::chord_message & message) noexcept;

} // namespace yvo::client

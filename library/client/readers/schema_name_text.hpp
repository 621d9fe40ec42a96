#pragma once

#include "records/entries/alias.hpp"
#include "util/slice.hpp"

#include <boost/asio/buffer.hpp>

#include <string_view>

namespace yvo::client {

// A name from a node's reply, without the terminating zero a node may send
// with it.
inline std::string_view schema_name_text(const boost::asio::const_buffer & bytes) noexcept
{
    return name_text(slice{bytes.data(), bytes.size()});
}

} // namespace yvo::client

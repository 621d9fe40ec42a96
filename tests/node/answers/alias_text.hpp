#pragma once

// The text of an alias field as requests carry it: the bytes less the
// terminating zero.

#include <boost/asio/buffer.hpp>

#include <string>

namespace yvo::test_node {

inline std::string alias_text(const boost::asio::const_buffer & field)
{
    std::string text{static_cast<const char *>(field.data()), field.size()};
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

inline std::string field_bytes(const boost::asio::const_buffer & field)
{
    return {static_cast<const char *>(field.data()), field.size()};
}

} // namespace yvo::test_node

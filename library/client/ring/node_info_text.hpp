#pragma once

#include "network/endpoint.hpp"
#include "serialization/chord/node_info.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

// "id - endpoint", as log records print a node.
template <> struct fmt::formatter<yvo::chord::node_info> : fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(const yvo::chord::node_info & node, FormatContext & context) const
    {
        const std::string text =
            yvo::to_string(node.reference) + " - " + boost::asio::ip::to_string(node.endpoint);
        return fmt::formatter<std::string_view>::format(text, context);
    }
};

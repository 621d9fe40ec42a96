#pragma once

#include "client/support/fake_cluster.hpp"
#include "errors/kernel_error.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yvo::client::test_support {

using bytes = std::vector<std::uint8_t>;

// A version 3 schema: shard 60 000 ms, ttl 3600 s, columns "px" (double, 0)
// and "sym" (symbol, 1, table "sym_t").
inline const bytes stored_schema{0xA7, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                                 0x03, 0x00, 0x05, 0xE0, 0xD4, 0x03, 0x90, 0x1C, 0x02, 0x02,
                                 0x70, 0x78, 0x00, 0x00, 0x00, 0x03, 0x73, 0x79, 0x6D, 0x05,
                                 0x01, 0x05, 0x73, 0x79, 0x6D, 0x5F, 0x74, 0x04, 0x01};

// The table named by a schema request, as the node reads it; nothing for
// another message.
inline std::optional<std::string> requested_table(const chord::chord_carrier_request & request)
{
    serialization::read_view view{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    protocol::payload_header header;
    protocol::ts::get_columns message;
    EXPECT_FALSE(serialization::decode(view, header));
    if (header.number != protocol::ts::get_columns::number) return std::nullopt;
    EXPECT_FALSE(serialization::decode(view, message));
    const std::string name{static_cast<const char *>(message.table.data()), message.table.size()};
    return name.empty() ? name : name.substr(0, name.size() - 1);
}

// Schema records by table name, served to the carrier requests that reach
// a simulated ring; every other request goes to the ring.
struct schema_tables
{
    std::map<std::string, bytes> records{{"trades", stored_schema}, {"empty", {}}};
    // Answers schema requests with this instead, when set.
    std::optional<chord::chord_message> odd_answer;
    // Tables answered with this status and no content.
    std::map<std::string, boost::system::error_code> statuses;
    // Schema requests received.
    mutable std::size_t served = 0;

    operation_result answer(const simulated_ring & cluster, const chord::endpoint & endpoint,
                            const chord::chord_message & request, chord::chord_message & reply) const
    {
        const auto * carried = std::get_if<chord::chord_carrier_request>(&request);
        const auto table = carried ? requested_table(*carried) : std::nullopt;
        if (!table) return cluster(endpoint, request, reply);
        ++served;
        if (odd_answer) {
            reply = *odd_answer;
            return {};
        }
        // A node sends the request's id back.
        chord::chord_carrier_reply answer;
        answer.request_id = carried->request_id;
        const auto found = records.find(*table);
        if (const auto status = statuses.find(*table); status != statuses.end())
            answer.result.error = status->second;
        else if (found == records.end())
            answer.result.error = kernel::make_error_code(kernel::error::not_found);
        else
            answer.result.content = boost::asio::buffer(found->second);
        answer.result.profile_name = "get_columns";
        answer.result.measurements.push_back({1, 2});
        reply = answer;
        return {};
    }
};

} // namespace yvo::client::test_support

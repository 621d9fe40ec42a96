#include "client/entries/timestamps_doubles.hpp"

#include "client/entries/entry_change.hpp"
#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/timespec_codec.hpp"

#include <bit>

namespace yvo::client {
namespace {

// A request whose reply must carry no content.
constexpr auto no_content_carrier = chord::carrier_type::tag_test;

constexpr auto timestamp_entry = static_cast<std::uint8_t>(kernel::entry_type::timestamp);
constexpr auto double_entry = static_cast<std::uint8_t>(kernel::entry_type::double_);

// The timestamp the content holds: two varints, seconds then nanoseconds;
// what follows is ignored.
struct take_timestamp
{
    yvo::timespec & output;

    yvo_error_t operator()(const protocol::result & reply) const
    {
        if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
        if (reply.content.size() == 0) return yvo_e_invalid_reply;
        serialization::read_view input{reply.content.data(), reply.content.size()};
        yvo::timespec value;
        if (const auto error = serialization::decode(input, value))
            return map_error(error, yvo_e_origin_system_local);
        output = value;
        return yvo_e_ok;
    }
};

// The double travels as the bit pattern of the reply's value.
struct take_double
{
    double & output;

    yvo_error_t operator()(const protocol::result & reply) const
    {
        if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
        output = std::bit_cast<double>(reply.value);
        return yvo_e_ok;
    }
};

} // namespace

yvo_error_t timestamp_get(node_client_base & client, const alias<const char *> & entry, yvo::timespec & value)
{
    if (!client.valid()) return yvo_e_invalid_handle;
    const protocol::common::get request{{}, alias_bytes(entry), 0, 0, timestamp_entry};
    return send_single_read(client, entry.id, request, take_timestamp{value});
}

outcome timestamp_put(node_client_base & client, const alias<const char *> & entry,
                      const yvo::timespec & value, const yvo::timespec & expiry)
{
    return send_single_write(
        client, entry.id, entry_change("Putting", "timestamp", entry, "the timestamp may have been made"),
        protocol::timestamp::put{{}, alias_bytes(entry), value, expiry}, expect_empty_reply, put_carrier);
}

yvo_error_t timestamp_update(node_client_base & client, const alias<const char *> & entry,
                             const yvo::timespec & value, const yvo::timespec & expiry)
{
    return send_single_request(
        client, entry.id, protocol::timestamp::update{{}, alias_bytes(entry), value, expiry}, take_created);
}

yvo_error_t timestamp_add(node_client_base & client, const alias<const char *> & entry,
                          const yvo::timespec & addend, yvo::timespec * result)
{
    const protocol::timestamp::add request{{}, alias_bytes(entry), addend, protocol::keep_expiry};
    if (result == nullptr)
        return send_single_request(client, entry.id, request, expect_empty_reply, no_content_carrier);
    return send_single_request(client, entry.id, request, take_timestamp{*result});
}

yvo_error_t double_get(node_client_base & client, const alias<const char *> & entry, double & value)
{
    if (!client.valid()) return yvo_e_invalid_handle;
    const protocol::common::get request{{}, alias_bytes(entry), 0, 0, double_entry};
    return send_single_read(client, entry.id, request, take_double{value});
}

outcome double_put(node_client_base & client, const alias<const char *> & entry, double value,
                   const yvo::timespec & expiry)
{
    return send_single_write(
        client, entry.id, entry_change("Putting", "double", entry, "the double may have been made"),
        protocol::double_::put{{}, alias_bytes(entry), value, expiry}, expect_empty_reply, put_carrier);
}

yvo_error_t double_update(node_client_base & client, const alias<const char *> & entry, double value,
                          const yvo::timespec & expiry)
{
    return send_single_request(
        client, entry.id, protocol::double_::update{{}, alias_bytes(entry), value, expiry}, take_created);
}

yvo_error_t double_add(node_client_base & client, const alias<const char *> & entry, double addend,
                       double * result)
{
    const protocol::double_::add request{{}, alias_bytes(entry), addend, protocol::keep_expiry};
    if (result == nullptr)
        return send_single_request(client, entry.id, request, expect_empty_reply, no_content_carrier);
    return send_single_request(client, entry.id, request, take_double{*result});
}

} // namespace yvo::client

#include "node/table_store.hpp"

#include "kernel/error.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include <string_view>

namespace yvo::test_node {
namespace {

template <typename T>
void put_value(serialization::growable_buffer_list & list, serialization::scratch_view & scratch,
               const T & value)
{
    serialization::encode(list, scratch, value);
}

// The table a schema request names, without its terminating zero; nothing
// when the payload is another message or cannot be read.
std::optional<std::string> requested_table(const protocol::opaque_payload & payload)
{
    serialization::read_view input{payload.data, static_cast<std::size_t>(payload.size)};
    protocol::payload_header header;
    protocol::ts::get_columns message;
    if (serialization::decode(input, header) || header.number != protocol::ts::get_columns::number) return {};
    if (serialization::decode(input, message)) return {};
    std::string_view name{static_cast<const char *>(message.table.data()), message.table.size()};
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return std::string{name};
}

} // namespace

std::vector<std::uint8_t> encode_schema(const kernel::ts_root & schema)
{
    std::vector<std::uint8_t> scratch_area(1 << 16);
    serialization::scratch_view scratch{scratch_area.data(), scratch_area.size()};
    serialization::growable_buffer_list list;
    put_value(list, scratch, serialization::serialized_version_number::marker);
    put_value(list, scratch, serialization::versioned_codec<kernel::ts_root>::latest_version);
    put_value(list, scratch, schema.opaque_value);
    put_value(list, scratch, schema.shard_size);
    put_value(list, scratch, schema.ttl);
    put_value(list, scratch, schema.columns);
    if (schema.aggregated) {
        put_value(list, scratch, serialization::presence_byte::present);
        put_value(list, scratch, *schema.aggregated);
    } else {
        put_value(list, scratch, serialization::presence_byte::absent);
    }
    put_value(list, scratch, schema.table_flags);

    std::vector<std::uint8_t> record;
    for (const auto & piece : list) {
        const auto * bytes = static_cast<const std::uint8_t *>(piece.data());
        record.insert(record.end(), bytes, bytes + piece.size());
    }
    return record;
}

void table_store::put(const std::string & name, const kernel::ts_root & schema)
{
    put_record(name, encode_schema(schema));
}

void table_store::put_record(const std::string & name, std::vector<std::uint8_t> record)
{
    const std::lock_guard lock{_lock};
    _tables[name] = &_records.emplace_back(std::move(record));
}

void table_store::remove(const std::string & name)
{
    const std::lock_guard lock{_lock};
    _tables.erase(name);
}

std::optional<chord::chord_carrier_reply>
table_store::answer(const chord::node_info & self, const chord::chord_carrier_request & request) const
{
    const auto table = requested_table(request.payload);
    if (!table) return {};
    chord::chord_carrier_reply reply;
    reply.node = self;
    reply.request_id = request.request_id;
    reply.uuid = request.uuid;
    const std::lock_guard lock{_lock};
    const auto found = _tables.find(*table);
    if (found == _tables.end()) {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
    } else {
        const auto & record = *found->second;
        reply.result.content = boost::asio::const_buffer{record.data(), record.size()};
        reply.result.content_buffers.push_back(reply.result.content);
    }
    return reply;
}

} // namespace yvo::test_node

#include "node/stores/table_store.hpp"

#include "serialization/buffer_list.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"

namespace yvo::test_node {
namespace {

template <typename T>
void put_value(serialization::growable_buffer_list & list, serialization::scratch_view & scratch,
               const T & value)
{
    serialization::encode(list, scratch, value);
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

std::optional<boost::asio::const_buffer> table_store::schema_record(const std::string & name) const
{
    const std::lock_guard lock{_lock};
    const auto found = _tables.find(name);
    if (found == _tables.end()) return {};
    return boost::asio::const_buffer{found->second->data(), found->second->size()};
}

} // namespace yvo::test_node

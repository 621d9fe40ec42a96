#include "client/readers/raw_table_helpers.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/persistence_error.hpp"
#include "util/any_unique_ptr.hpp"

#include <memory>
#include <utility>

namespace yvo::client::detail {
namespace {

// An array handed out together with the storage its records point into.
template <typename Record, typename Storage> struct published
{
    std::unique_ptr<Record[]> records;
    Storage storage;
};

template <typename Record, typename Storage>
void publish(node_client_base & handle, std::unique_ptr<Record[]> records, Storage storage,
             const char * label)
{
    const void * key = records.get();
    auto pair = std::make_unique<published<Record, Storage>>(std::move(records), std::move(storage));
    handle.objects().track(key, any_unique_ptr{std::move(pair)}, label);
}

const void * data_or_null(const yvo::buffer & bytes) noexcept
{
    return bytes.size() == 0 ? nullptr : bytes.data();
}

} // namespace

bool is_not_found(const boost::system::error_code & ec) noexcept
{
    return ec == persistence::make_error_code(persistence::error::not_found);
}

bool is_iterator_end(const boost::system::error_code & ec) noexcept
{
    return ec == persistence::make_error_code(persistence::error::iterator_end);
}

bool has_data(const raw_batches & batches) noexcept
{
    for (const auto & batch : batches)
        if (batch.data() != nullptr && batch.size() != 0) return true;
    return false;
}

void publish_batches(node_client_base & handle, raw_batches batches,
                     yvo_raw_table_serialized_chunk_t ** chunks, std::uint64_t * count)
{
    *chunks = nullptr;
    *count = 0;
    if (batches.empty()) return;
    auto records = std::make_unique<yvo_raw_table_serialized_chunk_t[]>(batches.size());
    for (std::size_t i = 0; i < batches.size(); ++i)
        records[i] = {data_or_null(batches[i]), batches[i].size()};
    // Tracked first: if tracking fails, the caller's outputs stay NULL and 0
    // instead of pointing at freed records.
    yvo_raw_table_serialized_chunk_t * const address = records.get();
    const std::uint64_t size = batches.size();
    publish(handle, std::move(records), std::move(batches), "raw table serialized data batches");
    *chunks = address;
    *count = size;
}

void publish_keys(node_client_base & handle, persistence::raw_table_key_list keys,
                  yvo_raw_table_key_t ** records, std::uint64_t * count)
{
    *records = nullptr;
    *count = 0;
    if (keys.empty()) return;
    auto array = std::make_unique<yvo_raw_table_key_t[]>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        array[i] = {map_raw_table_key_type(keys[i].type), data_or_null(keys[i].key), keys[i].key.size(),
                    keys[i].number};
    yvo_raw_table_key_t * const address = array.get();
    const std::uint64_t size = keys.size();
    publish(handle, std::move(array), std::move(keys), "raw table keys");
    *records = address;
    *count = size;
}

} // namespace yvo::client::detail

// Handing raw-table chunks and key listings to the caller: when memory runs
// out at any allocation on the way, the caller's outputs are NULL and 0 (never
// records that were freed), nothing stays tracked and nothing leaks.

#include "client/handle/node_client_base.hpp"
#include "client/readers/raw_table_helpers.hpp"
#include "client/support/failing_allocations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

namespace YVO_FILE_ID {

using namespace yvo;
using client::node_client_base;
using client::test_support::failing_allocations;

yvo::buffer bytes_of(std::string_view text)
{
    return yvo::buffer{yvo::slice{text}};
}

client::raw_batches two_batches()
{
    client::raw_batches batches;
    batches.push_back(bytes_of("first batch"));
    batches.push_back(yvo::buffer{});
    return batches;
}

persistence::raw_table_key_list two_keys()
{
    persistence::raw_table_key_list keys(2);
    keys[0] = {persistence::raw_table_key_type{1}, bytes_of("k1"), 7};
    keys[1] = {persistence::raw_table_key_type{2}, bytes_of("key two"), 9};
    return keys;
}

// Runs `publish` on a fresh input from `make_input` (made before the limit)
// with 0, 1, 2... allocations allowed until it succeeds. Every failed run
// must leave the outputs at NULL and 0 and the tracker empty; the run that
// succeeds returns the published address for the caller to check.
template <typename Record, typename MakeInput, typename Publish>
Record * publish_through_every_failure(node_client_base & handle, MakeInput make_input, Publish publish,
                                       std::uint64_t & count)
{
    for (int allowed = 0; allowed < 64; ++allowed) {
        SCOPED_TRACE(allowed);
        Record * records = reinterpret_cast<Record *>(std::uintptr_t{0x1000});
        count = 12345;
        auto input = make_input();
        bool out_of_memory = false;
        {
            const failing_allocations limit{allowed};
            try {
                publish(handle, std::move(input), &records, &count);
            } catch (const std::bad_alloc &) {
                out_of_memory = true;
            }
        }
        if (!out_of_memory) return records;
        EXPECT_EQ(records, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(handle.objects().empty());
    }
    ADD_FAILURE() << "publishing never succeeded";
    return nullptr;
}

TEST(raw_table_publish, batches_on_every_allocation_failure)
{
    node_client_base handle{1000, 0, 1 << 20, 1 << 20, 0, 0};
    std::uint64_t count = 0;
    auto * chunks = publish_through_every_failure<yvo_raw_table_serialized_chunk_t>(
        handle, two_batches, client::detail::publish_batches, count);
    ASSERT_NE(chunks, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string_view(static_cast<const char *>(chunks[0].data), chunks[0].size), "first batch");
    EXPECT_EQ(chunks[1].data, nullptr);
    EXPECT_EQ(chunks[1].size, 0u);
    EXPECT_EQ(handle.objects().tracked_pointers_count(), 1u);
    handle.objects().release(chunks);
    EXPECT_TRUE(handle.objects().empty());
}

TEST(raw_table_publish, keys_on_every_allocation_failure)
{
    node_client_base handle{1000, 0, 1 << 20, 1 << 20, 0, 0};
    std::uint64_t count = 0;
    auto * keys = publish_through_every_failure<yvo_raw_table_key_t>(handle, two_keys,
                                                                     client::detail::publish_keys, count);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(keys[1].type, 2u);
    EXPECT_EQ(std::string_view(static_cast<const char *>(keys[1].data), keys[1].size), "key two");
    EXPECT_EQ(keys[1].number, 9u);
    EXPECT_EQ(handle.objects().tracked_pointers_count(), 1u);
    handle.objects().release(keys);
    EXPECT_TRUE(handle.objects().empty());
}

} // namespace YVO_FILE_ID

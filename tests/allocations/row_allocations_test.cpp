// The push and read paths allocate per block, never per row: the allocations
// a push, a bulk read and a local table walk make on the calling thread are
// counted for one number of rows and for twice as many, and must not grow.
// This binary replaces the global operator new for that; allocations of the
// scalable allocator are not seen, nor those of other threads (the test
// node's among them).

#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/local_table.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local bool counting_allocations = false;
thread_local std::size_t counted_allocations = 0;

} // namespace

void * operator new(std::size_t size)
{
    if (counting_allocations) ++counted_allocations;
    if (void * block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc{};
}

void * operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (counting_allocations) ++counted_allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void * block) noexcept
{
    std::free(block);
}

void operator delete(void * block, std::size_t) noexcept
{
    std::free(block);
}

namespace YVO_FILE_ID {

constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t first_day = 3000;

// The allocations `run` makes on this thread.
template <typename Run> std::size_t allocations_of(Run && run)
{
    counted_allocations = 0;
    counting_allocations = true;
    run();
    counting_allocations = false;
    return counted_allocations;
}

// `count` rows of (int64, double, 16-byte string) in one daily shard.
struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    std::string text;
    std::vector<yvo_string_t> strings;

    explicit rows(std::size_t count) : text(count * 16, 'x')
    {
        for (std::size_t i = 0; i < count; ++i) {
            times.push_back(
                {first_day * 86'400 + static_cast<std::int64_t>(i / 10), static_cast<std::int64_t>(i % 10)});
            ints.push_back(static_cast<std::int64_t>(i));
            doubles.push_back(static_cast<double>(i) / 4);
            text[i * 16] = static_cast<char>('a' + i % 26);
            strings.push_back({text.data() + i * 16, 16});
        }
    }
};

// A table per row count on one node, and a handle to it.
struct session
{
    session()
    {
        yvo::kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{day_ms};
        schema.columns = {{{i.data(), 1}, yvo::kernel::column_type::int64, 0, {}},
                          {{d.data(), 1}, yvo::kernel::column_type::double_, 1, {}},
                          {{s.data(), 1}, yvo::kernel::column_type::string, 2, {}}};
        nodes.tables().put("small", schema);
        nodes.tables().put("large", schema);
    }

    yvo_error_t push(const char * table, rows & r)
    {
        const yvo_exp_batch_push_column_t columns[] = {{"i", yvo_ts_column_int64, r.ints.data()},
                                                       {"d", yvo_ts_column_double, r.doubles.data()},
                                                       {"s", yvo_ts_column_string, r.strings.data()}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = table;
        pushed.data = {r.times.size(), 3, r.times.data(), columns};
        return yvo::client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&pushed, 1}, nullptr);
    }

    std::size_t bulk_read(const char * table)
    {
        const char * wanted[] = {"i", "d", "s"};
        const yvo_bulk_reader_table_t tables[] = {{table, nullptr, 0}};
        yvo_bulk_reader_internal * reader = nullptr;
        EXPECT_EQ(yvo::client::ts_bulk_reader_fetch(*handle, wanted, tables, reader), yvo_e_ok);
        if (reader == nullptr) return 0;
        yvo_exp_batch_push_table_data_t * block = nullptr;
        EXPECT_EQ(static_cast<yvo::client::bulk_reader *>(reader)->get_data(block, 0), yvo_e_ok);
        const std::size_t read = block ? block->row_count : 0;
        if (block != nullptr) handle->objects().release(block);
        handle->objects().release(reader);
        return read;
    }

    std::size_t walk(const char * table)
    {
        yvo::client::local_table reader{*handle, yvo::make_alias(table)};
        const yvo_ts_column_info_t columns[] = {
            {"i", yvo_ts_column_int64}, {"d", yvo_ts_column_double}, {"s", yvo_ts_column_string}};
        EXPECT_EQ(reader.set_columns(columns), yvo_e_ok);
        const yvo::time::interval day{{first_day * 86'400, 0}, {(first_day + 1) * 86'400, 0}};
        EXPECT_EQ(reader.get_ranges({&day, 1}), yvo_e_ok);
        std::size_t seen = 0;
        yvo::timespec time;
        while (reader.next_row(time) == yvo_e_ok) {
            std::int64_t value = 0;
            double number = 0;
            const char * data = nullptr;
            std::size_t size = 0;
            reader.row_get_int64(0, value);
            reader.row_get_double(1, number);
            reader.row_get_string_no_copy(2, data, size);
            ++seen;
        }
        return seen;
    }

    const std::string i = "i", d = "d", s = "s";
    yvo::test_node::cluster nodes;
    yvo::test_node::connected_handle handle{nodes, 60'000};
};

// What a path may allocate more for twice the rows: a few blocks that grow
// in steps, never one a row.
constexpr std::size_t block_slack = 64;

TEST(row_allocations, push_and_reads_allocate_per_block_not_per_row)
{
    constexpr std::size_t small = 100'000;
    session c;
    rows few{small};
    rows many{2 * small};
    // Warm the handle's caches (schemas, ring) so both counts start alike.
    ASSERT_EQ(c.push("small", few), yvo_e_ok);
    c.nodes.pushes(0).remove_table("small");

    const auto push_small = allocations_of([&] { EXPECT_EQ(c.push("small", few), yvo_e_ok); });
    const auto push_large = allocations_of([&] { EXPECT_EQ(c.push("large", many), yvo_e_ok); });
    // The counter sees the path at all.
    EXPECT_GT(push_small, 0u);
    EXPECT_LE(push_large, push_small + block_slack) << "push: " << push_small << " then " << push_large;

    std::size_t read = 0;
    const auto bulk_small = allocations_of([&] { read = c.bulk_read("small"); });
    EXPECT_EQ(read, small);
    const auto bulk_large = allocations_of([&] { read = c.bulk_read("large"); });
    EXPECT_EQ(read, 2 * small);
    EXPECT_LE(bulk_large, bulk_small + block_slack) << "bulk read: " << bulk_small << " then " << bulk_large;

    const auto walk_small = allocations_of([&] { read = c.walk("small"); });
    EXPECT_EQ(read, small);
    const auto walk_large = allocations_of([&] { read = c.walk("large"); });
    EXPECT_EQ(read, 2 * small);
    EXPECT_LE(walk_large, walk_small + block_slack)
        << "local table: " << walk_small << " then " << walk_large;
}

} // namespace YVO_FILE_ID

// A node's backup to a folder of its machine, through the direct calls: it
// holds what the node held when it began, entries and table rows, and reads
// back so; its progress counts the items written up to the whole; an abort
// or the node's stop ends it half-way, and then no backup is named complete.
// Its file is the node's own, made anew whatever another local user put in
// a folder everyone writes into.

#include "api/connected_cluster.hpp"
#include "node/stores/backup_file.hpp"
#include "support/planted_folder.hpp"
#include "support/swapped_file.hpp"
#include "support/temporary_folder.hpp"
#include "support/time_bound.hpp"
#include "support/within_bound.hpp"

#include <yvo/direct.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using api::test_support::connected_cluster;
using namespace std::chrono_literals;

std::string file_bytes(const std::filesystem::path & path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// A cluster of one node holding integers, blobs and a table's rows, with a
// direct handle to it and a folder for its backups.
// The names of the partial files the backups left in `folder`.
std::vector<std::string> partial_files(const std::filesystem::path & folder)
{
    std::vector<std::string> found;
    for (const auto & entry : std::filesystem::directory_iterator{folder})
        if (entry.path().filename().string().starts_with(test_node::partial_backup_prefix))
            found.push_back(entry.path().filename().string());
    return found;
}

struct node_with_data
{
    connected_cluster c{1};
    yvo_direct_handle_t direct = nullptr;
    std::filesystem::path folder = test::make_temporary_folder("node-backup");

    node_with_data()
    {
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(yvo_int_put(c.handle, ("i" + std::to_string(i)).c_str(), i * 7 - 30, yvo_never_expires),
                      yvo_e_ok);
        for (const char * blob : {"b1", "b2"})
            EXPECT_EQ(yvo_blob_put(c.handle, blob, "a\nb c", 5, yvo_never_expires), yvo_e_ok);
        query("CREATE TABLE t ($timestamp TIMESTAMP, v INT64, s STRING)");
        query("INSERT INTO t ($timestamp, v, s) VALUES (2023-01-01T00:00:01, 1, 'one'), "
              "(2023-01-01T00:00:02, -2, 'two words'), (2023-01-02T00:00:03, 3, '')");
        direct =
            yvo_direct_connect(c.handle, ("127.0.0.1:" + std::to_string(c.nodes.endpoint(0).port())).c_str());
        EXPECT_NE(direct, nullptr);
    }
    ~node_with_data()
    {
        yvo_direct_close(direct);
        std::filesystem::remove_all(folder);
    }

    void query(const char * statement)
    {
        yvo_query_result_t * result = nullptr;
        ASSERT_EQ(yvo_query(c.handle, statement, &result), yvo_e_ok) << statement;
        yvo_release(c.handle, result);
    }

    test_node::backup_contents held()
    {
        return test_node::held_contents(c.nodes.entries(0), c.nodes.pushes(0), c.nodes.tables());
    }

    // Waits until a backup runs and wrote at least one item (the figure of
    // the last backup stays until the next begins).
    void wait_for_first_item()
    {
        const auto start = test::bound_clock::now();
        while (!c.nodes.backups(0).running() || c.nodes.backups(0).written() == 0) {
            ASSERT_LT(test::bound_clock::now() - start, 60s) << "the backup never wrote an item";
            std::this_thread::sleep_for(1ms);
        }
    }

    // Waits until no backup runs on the node (one whose call failed when the
    // node stopped may still be ending there).
    void wait_until_idle()
    {
        const auto start = test::bound_clock::now();
        while (c.nodes.backups(0).running()) {
            ASSERT_LT(test::bound_clock::now() - start, 60s) << "the backup never ended";
            std::this_thread::sleep_for(1ms);
        }
    }

    std::future<yvo_error_t> backup_in_flight()
    {
        return std::async(std::launch::async,
                          [this] { return yvo_direct_node_backup(direct, folder.c_str(), nullptr); });
    }
};

TEST(node_backup, reads_back_the_entries_and_rows_the_node_held)
{
    node_with_data n;
    const yvo_backup_options_t options{yvo_backup_full, 9};
    ASSERT_EQ(yvo_direct_node_backup(n.direct, n.folder.c_str(), &options), yvo_e_ok);
    const auto back = test_node::read_backup(n.folder);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->options, yvo_backup_full);
    EXPECT_EQ(back->increments_limit, 9u);
    EXPECT_EQ(back->contents, n.held());
    // What the client wrote, not only what the node says it holds.
    ASSERT_TRUE(back->contents.entries.contains("i11"));
    EXPECT_EQ(back->contents.entries.at("i11").integer, 47);
    EXPECT_EQ(back->contents.entries.at("b2").bytes, "a\nb c");
    ASSERT_EQ(back->contents.rows.count("t"), 1u);
    const auto & rows = back->contents.rows.at("t");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].cells.at("v"), "-2");
    EXPECT_EQ(rows[1].cells.at("s"), "two words");
    EXPECT_TRUE(partial_files(n.folder).empty());

    std::uint64_t completed = 0;
    EXPECT_EQ(yvo_direct_node_get_backup_progress(n.direct, &completed), yvo_e_ok);
    EXPECT_EQ(completed, back->contents.items());
}

// The backup holds the node as it was when the backup began: an entry
// stored and one taken away while it runs are not in it. (A write sent
// through the client is answered alone, once the backup ended: the change
// goes into the node's store itself.)
TEST(node_backup, a_node_changed_under_a_running_backup_is_kept_as_it_was_at_its_start)
{
    node_with_data n;
    const auto before = n.held();
    n.c.nodes.backups(0).set_pace(20ms);
    auto running = n.backup_in_flight();
    n.wait_for_first_item();
    n.c.nodes.entries(0).with_contents([](test_node::entry_store::contents & store) {
        store.entries["later"].type = 1;
        store.entries.erase("i3");
    });
    EXPECT_TRUE(n.c.nodes.backups(0).running());
    n.c.nodes.backups(0).set_pace(0ms);
    ASSERT_EQ(running.get(), yvo_e_ok);
    const auto back = test_node::read_backup(n.folder);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->contents, before);
    EXPECT_NE(back->contents, n.held());
}

TEST(node_backup, progress_grows_to_the_whole_and_an_abort_stops_it_half_way)
{
    node_with_data n;
    const auto total = n.held().items();
    n.c.nodes.backups(0).set_pace(5ms);
    auto whole = n.backup_in_flight();
    std::uint64_t last = 0;
    while (whole.wait_for(0ms) != std::future_status::ready) {
        std::uint64_t completed = 0;
        ASSERT_EQ(yvo_direct_node_get_backup_progress(n.direct, &completed), yvo_e_ok);
        EXPECT_GE(completed, last);
        EXPECT_LE(completed, total);
        last = completed;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(whole.get(), yvo_e_ok);
    std::uint64_t completed = 0;
    ASSERT_EQ(yvo_direct_node_get_backup_progress(n.direct, &completed), yvo_e_ok);
    EXPECT_EQ(completed, total);
    std::filesystem::remove(n.folder / test_node::complete_backup_name);

    // Long enough that the abort comes half-way on the slowest machine.
    n.c.nodes.backups(0).set_pace(200ms);
    auto aborted = n.backup_in_flight();
    n.wait_for_first_item();
    // One backup at a time.
    EXPECT_EQ(yvo_direct_node_backup(n.direct, n.folder.c_str(), nullptr), yvo_e_resource_locked);
    EXPECT_EQ(yvo_direct_node_abort_backup(n.direct), yvo_e_ok);
    EXPECT_EQ(aborted.get(), yvo_e_interrupted);
    EXPECT_FALSE(test_node::read_backup(n.folder).has_value());
    EXPECT_TRUE(partial_files(n.folder).empty()) << "a backup stopped half-way leaves no file";
    ASSERT_EQ(yvo_direct_node_get_backup_progress(n.direct, &completed), yvo_e_ok);
    EXPECT_GE(completed, 1u);
    EXPECT_LT(completed, total);
    // With none running, an abort has nothing to stop.
    EXPECT_EQ(yvo_direct_node_abort_backup(n.direct), yvo_e_ok);
}

// A node that stops (its process ends) ends its backup: the call fails and
// no complete backup is left; started again, the node backs up whole.
TEST(node_backup, a_node_that_stops_leaves_its_backup_incomplete)
{
    node_with_data n;
    n.c.nodes.backups(0).set_pace(200ms);
    auto running = n.backup_in_flight();
    n.wait_for_first_item();
    n.c.nodes.set_refusing(0, true);
    EXPECT_NE(running.get(), yvo_e_ok);
    EXPECT_FALSE(test_node::read_backup(n.folder).has_value());
    n.c.nodes.set_refusing(0, false);
    n.c.nodes.backups(0).set_pace(0ms);
    n.wait_until_idle();
    ASSERT_EQ(yvo_direct_node_backup(n.direct, n.folder.c_str(), nullptr), yvo_e_ok);
    const auto back = test_node::read_backup(n.folder);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->contents, n.held());
}

// A complete file that does not read back whole is refused, not taken for
// a backup.
TEST(node_backup, a_torn_backup_does_not_read_back)
{
    node_with_data n;
    ASSERT_EQ(yvo_direct_node_backup(n.direct, n.folder.c_str(), nullptr), yvo_e_ok);
    const auto file = n.folder / test_node::complete_backup_name;
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 8);
    EXPECT_THROW(test_node::read_backup(n.folder), std::runtime_error);
}

// What another local user puts in a folder everyone writes into, before the
// administrator's backup: at the name the node wrote its backup under before
// it made one of its own ("yvo-node-backup.partial"), or at the complete
// name. The backup must answer, be a file of the node's own (mode 0600, one
// link) that reads back whole, and leave the other user's files and FIFOs
// without a byte.
TEST(node_backup, a_backup_makes_its_file_anew_whatever_another_user_put_in_a_shared_folder)
{
    for (const test::plant planted : test::every_plant()) {
        SCOPED_TRACE(test::plant_text(planted));
        node_with_data n;
        test::planted_folder shared{"yvo-node-backup.partial", test_node::complete_backup_name};
        shared.put(planted);
        const yvo_backup_options_t options{yvo_backup_full, 0};
        auto backup = std::async(std::launch::async, [&] {
            return yvo_direct_node_backup(n.direct, shared.folder().c_str(), &options);
        });
        const auto start = test::bound_clock::now();
        EXPECT_TRUE(shared.answered_in_time(backup, 60s)) << "the backup waited for a reader";
        EXPECT_TRUE(test::within(test::bound_clock::now() - start, test::hang_bound(60s)));
        EXPECT_EQ(backup.get(), yvo_e_ok);
        EXPECT_EQ(shared.plant_problems(), std::vector<std::string>{});
        const auto own = test::planted_folder::own_file_problems(shared.complete());
        EXPECT_EQ(own, std::vector<std::string>{});
        if (!own.empty()) continue;
        const auto back = test_node::read_backup(shared.folder());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->contents, n.held());
        EXPECT_TRUE(partial_files(shared.folder()).empty());
    }
}

// In a folder another local user may change (anybody may write it, without
// the sticky bit), that user swaps the backup's partial file for one of its
// own while the node writes it: the backup fails, an earlier backup at the
// complete name is kept as it was, none is there when none was, and the
// other user's file is named neither complete nor removed. Before, the node
// named the other user's 7 bytes its complete backup and answered 0.
TEST(node_backup, a_partial_file_another_user_swaps_in_is_never_named_complete)
{
    for (const bool over_old : {false, true}) {
        SCOPED_TRACE(over_old ? "over an earlier backup" : "over nothing");
        node_with_data n;
        ASSERT_EQ(::chmod(n.folder.c_str(), 0777), 0);
        const auto complete = n.folder / test_node::complete_backup_name;
        std::string earlier;
        if (over_old) {
            ASSERT_EQ(yvo_direct_node_backup(n.direct, n.folder.c_str(), nullptr), yvo_e_ok);
            earlier = file_bytes(complete);
        }
        n.c.nodes.backups(0).set_pace(50ms);
        auto running = n.backup_in_flight();
        n.wait_for_first_item();
        const auto partial = partial_files(n.folder);
        ASSERT_EQ(partial.size(), 1u);
        EXPECT_EQ(test::swap_in_planted_file(n.folder / partial.front()), "");
        n.c.nodes.backups(0).set_pace(0ms);
        EXPECT_NE(running.get(), yvo_e_ok);
        if (over_old)
            EXPECT_EQ(file_bytes(complete), earlier);
        else
            EXPECT_FALSE(std::filesystem::exists(complete));
        EXPECT_EQ(test::planted_file_problems(n.folder / partial.front()), std::vector<std::string>{});
    }
}

} // namespace YVO_FILE_ID

// A node's backup to a folder of its machine, through the direct calls: it
// holds what the node held when it began, entries and table rows, and reads
// back so; its progress counts the items written up to the whole; an abort
// or the node's stop ends it half-way, and then no backup is named complete.
// Its file is the node's own, made anew whatever another local user put in
// a folder everyone writes into.

#include "api/connected_cluster.hpp"
#include "node/stores/backup_file.hpp"
#include "support/temporary_folder.hpp"
#include "support/time_bound.hpp"
#include "support/within_bound.hpp"

#include <yvo/direct.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using api::test_support::connected_cluster;
using namespace std::chrono_literals;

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

// A folder everyone may write into (mode 1777, as /tmp), and a file of
// another local user beside it: what that user can put in the folder. The
// tests run as root, which gives what it plants to nobody (65534); a run
// that is not root plants files of its own, which the node must leave
// alone just as well.
struct shared_folder
{
    std::filesystem::path parent = test::make_temporary_folder("node-backup-shared");
    std::filesystem::path folder = parent / "shared";
    // Another user's file, which a hard link in the folder may name.
    std::filesystem::path victim = parent / "victim";
    static constexpr uid_t other_user = 65534;

    shared_folder()
    {
        std::filesystem::create_directory(folder);
        EXPECT_EQ(::chmod(folder.c_str(), 01777), 0);
        EXPECT_EQ(::chmod(parent.c_str(), 0755), 0);
        plant_file(victim);
    }
    ~shared_folder() { std::filesystem::remove_all(parent); }

    std::filesystem::path partial() const { return folder / "yvo-node-backup.partial"; }
    std::filesystem::path complete() const { return folder / test_node::complete_backup_name; }

    // Gives `path` to the other user, where the run may.
    static void give_away(const std::filesystem::path & path)
    {
        if (::geteuid() == 0) {
            EXPECT_EQ(::lchown(path.c_str(), other_user, other_user), 0) << path;
        }
    }
    static void plant_file(const std::filesystem::path & path)
    {
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_GE(made, 0) << path;
        EXPECT_EQ(::fchmod(made, 0666), 0);
        ::close(made);
        give_away(path);
    }
    static void plant_fifo(const std::filesystem::path & path)
    {
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
        give_away(path);
    }
};

struct file_status
{
    bool found = false;
    struct stat status
    {
    };
};

file_status status_of(const std::filesystem::path & path)
{
    file_status out;
    out.found = ::lstat(path.c_str(), &out.status) == 0;
    return out;
}

// What another local user plants in the folder before the administrator's
// backup: at the name the node wrote its backup under before it made one of
// its own ("yvo-node-backup.partial"), or at the complete name. The node's
// backup must answer, be a file of the node's own (mode 0600, one link), read
// back whole, and leave the other user's files and FIFOs without a byte.
TEST(node_backup, a_backup_makes_its_file_anew_whatever_another_user_put_in_a_shared_folder)
{
    const struct
    {
        const char * what;
        void (*plant)(shared_folder &);
        // The FIFO planted, whose reader (when it has one) must get nothing.
        bool fifo;
        bool reader;
    } cases[] = {
        {"another user's empty file at the partial name",
         [](shared_folder & f) { f.plant_file(f.partial()); }, false, false},
        {"a hard link at the partial name to another user's file",
         [](shared_folder & f) { EXPECT_EQ(::link(f.victim.c_str(), f.partial().c_str()), 0); }, false,
         false},
        {"a symbolic link at the partial name to another user's file",
         [](shared_folder & f) { EXPECT_EQ(::symlink(f.victim.c_str(), f.partial().c_str()), 0); }, false,
         false},
        {"a FIFO that another user reads at the partial name",
         [](shared_folder & f) { f.plant_fifo(f.partial()); }, true, true},
        {"a FIFO nobody reads at the partial name", [](shared_folder & f) { f.plant_fifo(f.partial()); },
         true, false},
        {"a hard link at the complete name to another user's file",
         [](shared_folder & f) { EXPECT_EQ(::link(f.victim.c_str(), f.complete().c_str()), 0); }, false,
         false},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        node_with_data n;
        shared_folder shared;
        one.plant(shared);
        const int reader =
            one.reader ? ::open(shared.partial().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (one.reader) {
            ASSERT_GE(reader, 0);
        }
        const yvo_backup_options_t options{yvo_backup_full, 0};
        auto backup = std::async(std::launch::async, [&] {
            return yvo_direct_node_backup(n.direct, shared.folder.c_str(), &options);
        });
        const auto start = test::bound_clock::now();
        // A node that waits in opening a FIFO nobody reads never answers:
        // a reader then lets it go on, so that the failing test ends.
        if (backup.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the backup did not answer";
            while (backup.wait_for(100ms) != std::future_status::ready) {
                const int release = ::open(shared.partial().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (release >= 0) ::close(release);
            }
        }
        EXPECT_TRUE(test::within(test::bound_clock::now() - start, test::hang_bound(60s)));
        EXPECT_EQ(backup.get(), yvo_e_ok);
        if (one.reader) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got the backup";
            ::close(reader);
        }
        const auto made = status_of(shared.complete());
        ASSERT_TRUE(made.found);
        ASSERT_TRUE(S_ISREG(made.status.st_mode)) << std::oct << made.status.st_mode;
        EXPECT_EQ(made.status.st_uid, ::geteuid());
        EXPECT_EQ(made.status.st_mode & 07777, 0600u) << std::oct << made.status.st_mode;
        EXPECT_EQ(made.status.st_nlink, 1u);
        const auto back = test_node::read_backup(shared.folder);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->contents, n.held());
        const auto victim = status_of(shared.victim);
        EXPECT_EQ(victim.status.st_size, 0) << "the other user's file received the backup";
        if (::geteuid() == 0) {
            EXPECT_EQ(victim.status.st_uid, shared_folder::other_user);
        }
        if (one.fifo) {
            const auto planted = status_of(shared.partial());
            EXPECT_TRUE(planted.found && S_ISFIFO(planted.status.st_mode));
        }
        EXPECT_TRUE(partial_files(shared.folder).empty());
    }
}

} // namespace YVO_FILE_ID

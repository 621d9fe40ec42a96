#include "errors/map_error.hpp"

#include "connected_cluster.hpp"
#include "node/stores/backup_file.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::wire;

std::string address_of(connected_cluster & c, std::size_t node)
{
    return "127.0.0.1:" + std::to_string(c.nodes.endpoint(node).port());
}

// A direct handle to one node, closed after the test.
struct direct_node
{
    yvo_direct_handle_t handle;
    explicit direct_node(yvo_direct_handle_t opened) : handle{opened} {}
    ~direct_node() { yvo_direct_close(handle); }
};

// A direct handle to the node of a cluster of one, whose handle waits 1 s
// for an answer.
yvo_direct_handle_t connected_with_short_time_out(connected_cluster & c, const std::string & address)
{
    EXPECT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    return yvo_direct_connect(c.handle, address.c_str());
}

struct one_node_directly
{
    connected_cluster cluster{1};
    std::string address = address_of(cluster, 0);
    direct_node node{connected_with_short_time_out(cluster, address)};
};

std::int64_t stored_integer(connected_cluster & c, std::size_t node, const std::string & alias)
{
    return c.nodes.entries(node).with_contents([&](auto & store) { return store.entries.at(alias).integer; });
}

TEST(direct_functions, connecting_checks_the_address)
{
    connected_cluster c{1};
    const std::string port = std::to_string(c.nodes.endpoint(0).port());
    for (const char * bad : {"127.0.0.1", "127.0.0.1:70000", "yvo://127.0.0.1:2836"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(yvo_direct_connect(c.handle, bad), nullptr);
        EXPECT_EQ(last_error(c.handle).first, yvo_e_invalid_argument);
    }
    EXPECT_EQ(yvo_direct_connect(c.handle, nullptr), nullptr);
    EXPECT_EQ(last_error(c.handle),
              std::make_pair(yvo_e_invalid_argument, std::string{"at yvo_direct_connect: Got NULL uri"}));
    EXPECT_EQ(yvo_direct_connect(nullptr, "127.0.0.1:1"), nullptr);

    direct_node v6{yvo_direct_connect(c.handle, ("[::1]:" + port).c_str())};
    EXPECT_NE(v6.handle, nullptr);
    EXPECT_EQ(last_error(c.handle).first, yvo_e_ok);
    yvo_direct_close(nullptr);
}

TEST(direct_functions, entries_of_one_node)
{
    connected_cluster c{3};
    direct_node node{yvo_direct_connect(c.handle, address_of(c, 2).c_str())};
    ASSERT_NE(node.handle, nullptr);

    // Whoever owns "i" on the ring, node 2 keeps it.
    EXPECT_EQ(yvo_direct_int_put(node.handle, "i", 5, 0), yvo_e_ok);
    EXPECT_EQ(yvo_direct_int_put(node.handle, "i", 5, 0), yvo_e_alias_already_exists);
    EXPECT_EQ(stored_integer(c, 2, "i"), 5);
    EXPECT_EQ(yvo_direct_int_update(node.handle, "i", 7, 0), yvo_e_ok);
    EXPECT_EQ(yvo_direct_int_update(node.handle, "j", 1, 0), yvo_e_ok_created);
    std::int64_t value = 0;
    EXPECT_EQ(yvo_direct_int_add(node.handle, "i", -10, &value), yvo_e_ok);
    EXPECT_EQ(value, -3);
    EXPECT_EQ(yvo_direct_int_get(node.handle, "i", &value), yvo_e_ok);
    EXPECT_EQ(value, -3);
    EXPECT_EQ(c.sent(0xAF).back().payload.substr(0, 6), wire({0xAF, 0x00, 0x00, 0x02, 0x69, 0x00}));
    EXPECT_EQ(c.sent(0xAF).back().carrier_type, 0x0A);

    EXPECT_EQ(yvo_direct_blob_put(node.handle, "b", "abc", 3, 0), yvo_e_ok);
    EXPECT_EQ(yvo_direct_blob_update(node.handle, "b", "abcd", 4, 0), yvo_e_ok);
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_direct_blob_get(node.handle, "b", &content, &size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "abcd");
    yvo_release(c.handle, content);
    EXPECT_EQ(yvo_direct_blob_put(node.handle, "e", nullptr, 0, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_direct_blob_put: Got zero content");

    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_direct_prefix_get(node.handle, "", 10, &aliases, &count), yvo_e_invalid_argument);
    ASSERT_EQ(yvo_direct_prefix_get(node.handle, "..", 10, &aliases, &count), yvo_e_reserved_alias);
    ASSERT_EQ(yvo_direct_prefix_get(node.handle, "i", 10, &aliases, &count), yvo_e_ok);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(aliases[0], "i");
    yvo_release(c.handle, aliases);
    EXPECT_EQ(yvo_direct_prefix_get(node.handle, "i", 0, &aliases, &count), yvo_e_invalid_argument);

    EXPECT_EQ(yvo_direct_remove(node.handle, "b"), yvo_e_ok);
    EXPECT_EQ(c.sent(0xB0).back().payload, wire({0xB0, 0x00, 0x00, 0x02, 0x62, 0x00}));
    EXPECT_EQ(yvo_direct_remove(node.handle, "b"), yvo_e_alias_not_found);
    EXPECT_EQ(yvo_direct_int_get(node.handle, "b", &value), yvo_e_alias_not_found);
}

// A removal on the node takes the entry's tag links with it, wherever the
// ring keeps them, and a tag's own links when the entry is a tag: no
// listing, count or look-up still names what was removed.
TEST(direct_functions, a_removal_takes_the_tag_links)
{
    connected_cluster c{3};
    for (const char * entry : {"e", "f"}) {
        ASSERT_EQ(yvo_blob_put(c.handle, entry, "x", 1, 0), yvo_e_ok);
        ASSERT_EQ(yvo_attach_tag(c.handle, entry, "t"), yvo_e_ok);
        ASSERT_EQ(yvo_attach_tag(c.handle, entry, "u"), yvo_e_ok);
    }
    const auto tagged = [&](const char * tag) {
        const char ** aliases = nullptr;
        std::size_t count = 0;
        EXPECT_EQ(yvo_get_tagged(c.handle, tag, &aliases, &count), yvo_e_ok);
        std::vector<std::string> out(aliases, aliases + count);
        yvo_release(c.handle, aliases);
        std::size_t counted = 99;
        EXPECT_EQ(yvo_get_tagged_count(c.handle, tag, &counted), yvo_e_ok);
        EXPECT_EQ(counted, out.size()) << tag;
        return out;
    };
    {
        direct_node node{yvo_direct_connect(c.handle, address_of(c, c.owner_of("e")).c_str())};
        ASSERT_NE(node.handle, nullptr);
        EXPECT_EQ(yvo_direct_remove(node.handle, "e"), yvo_e_ok);
    }
    EXPECT_EQ(tagged("t"), std::vector<std::string>{"f"});
    EXPECT_EQ(tagged("u"), std::vector<std::string>{"f"});
    EXPECT_EQ(yvo_has_tag(c.handle, "f", "t"), yvo_e_ok);
    EXPECT_NE(yvo_has_tag(c.handle, "e", "t"), yvo_e_ok);

    // The tag itself, removed on its node: "f" carries "u" alone.
    {
        direct_node node{yvo_direct_connect(c.handle, address_of(c, c.owner_of("t")).c_str())};
        ASSERT_NE(node.handle, nullptr);
        EXPECT_EQ(yvo_direct_remove(node.handle, "t"), yvo_e_ok);
    }
    const char ** tags = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_get_tags(c.handle, "f", &tags, &count), yvo_e_ok);
    EXPECT_EQ(std::vector<std::string>(tags, tags + count), std::vector<std::string>{"u"});
    yvo_release(c.handle, tags);
    EXPECT_EQ(yvo_has_tag(c.handle, "f", "t"), yvo_e_tag_not_set);
}

// Each message as the node receives it, written out by hand: number (u16
// little-endian), a zero byte, then the fields; aliases with their zero,
// their length as a varint; signed values as 8 little-endian bytes; the
// prefix without its zero.
TEST(direct_functions, every_message_byte_for_byte)
{
    connected_cluster c{1};
    direct_node node{yvo_direct_connect(c.handle, address_of(c, 0).c_str())};
    ASSERT_NE(node.handle, nullptr);
    std::int64_t value = 0;
    const void * content = nullptr;
    std::size_t size = 0;
    const char ** aliases = nullptr;
    std::size_t count = 0;
    std::uint64_t completed = 0;
    yvo_s3_backup_progress_t progress{};

    struct row
    {
        const char * what;
        std::function<yvo_error_t()> call;
        std::uint16_t number;
        std::string payload;
    };
    const row rows[] = {
        {"int_put 5", [&] { return yvo_direct_int_put(node.handle, "a", 5, 0); }, 0xAD,
         wire({0xAD, 0x00, 0x00, 0x02, 0x61, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"int_update -2", [&] { return yvo_direct_int_update(node.handle, "a", -2, 0); }, 0xAE,
         wire({0xAE, 0x00, 0x00, 0x02, 0x61, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        // The documented example of an add.
        {"int_add -1", [&] { return yvo_direct_int_add(node.handle, "a", -1, &value); }, 0xAF,
         wire({0xAF, 0x00, 0x00, 0x02, 0x61, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"int_add 2^40+1", [&] { return yvo_direct_int_add(node.handle, "a", 0x10000000001, &value); }, 0xAF,
         wire({0xAF, 0x00, 0x00, 0x02, 0x61, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})},
        // get: alias, offset 0, size 0 (varints), entry type 1 for an integer.
        {"int_get", [&] { return yvo_direct_int_get(node.handle, "a", &value); }, 0xAA,
         wire({0xAA, 0x00, 0x00, 0x02, 0x61, 0x00, 0x00, 0x00, 0x01})},
        {"blob_put", [&] { return yvo_direct_blob_put(node.handle, "b", "abc", 3, 0); }, 0xB1,
         wire({0xB1, 0x00, 0x00, 0x02, 0x62, 0x00, 0x03, 'a', 'b', 'c'})},
        {"blob_update", [&] { return yvo_direct_blob_update(node.handle, "b", "wxyz", 4, 0); }, 0xB2,
         wire({0xB2, 0x00, 0x00, 0x02, 0x62, 0x00, 0x04, 'w', 'x', 'y', 'z'})},
        // Entry type 0 for a blob.
        {"blob_get", [&] { return yvo_direct_blob_get(node.handle, "b", &content, &size); }, 0xAA,
         wire({0xAA, 0x00, 0x00, 0x02, 0x62, 0x00, 0x00, 0x00, 0x00})},
        // get_by_affix: the prefix without its zero, affix type 1, reserved
        // 0, maximum count 300 (AC 02).
        {"prefix_get", [&] { return yvo_direct_prefix_get(node.handle, "a", 300, &aliases, &count); }, 0xAB,
         wire({0xAB, 0x00, 0x00, 0x01, 0x61, 0x01, 0x00, 0xAC, 0x02})},
        {"s3 progress", [&] { return yvo_direct_node_get_s3_backup_progress(node.handle, &progress); }, 0xB4,
         wire({0xB4, 0x00, 0x00})},
        {"backup progress", [&] { return yvo_direct_node_get_backup_progress(node.handle, &completed); },
         0xB5, wire({0xB5, 0x00, 0x00})},
        {"abort", [&] { return yvo_direct_node_abort_backup(node.handle); }, 0xB6, wire({0xB6, 0x00, 0x00})},
        // The documented example of a removal.
        {"remove", [&] { return yvo_direct_remove(node.handle, "a"); }, 0xB0,
         wire({0xB0, 0x00, 0x00, 0x02, 0x61, 0x00})},
    };
    for (const auto & [what, call, number, payload] : rows) {
        SCOPED_TRACE(what);
        const auto before = c.sent(number).size();
        EXPECT_EQ(call(), yvo_e_ok);
        const auto sent = c.sent(number);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().payload, payload);
        EXPECT_EQ(sent.back().carrier_type, 0x0A);
    }
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "wxyz");
    yvo_release(c.handle, content);
    ASSERT_EQ(count, 1u);
    yvo_release(c.handle, aliases);
}

TEST(direct_functions, backups_and_their_option_checks)
{
    connected_cluster c{1};
    direct_node node{yvo_direct_connect(c.handle, address_of(c, 0).c_str())};
    const auto folder = test::make_temporary_folder("direct-backups");
    const std::string directory = folder.string();
    struct row
    {
        yvo_backup_options_t options;
        const char * message;
    };
    const row refused[] = {
        {{0, 0},
         "at yvo_direct_node_backup: options.flags must be a yvo_backup_options_t values combination"},
        {{8, 0},
         "at yvo_direct_node_backup: options.flags must be a yvo_backup_options_t values combination"},
        {{5, 0},
         "at yvo_direct_node_backup: options.flags yvo_backup_full is incompatible with "
         "yvo_backup_checkpoint flags"},
        {{1, 0x100000000ull},
         "at yvo_direct_node_backup: options.increments_limit must be less than max(uint32)."},
    };
    for (const auto & [options, message] : refused) {
        EXPECT_EQ(yvo_direct_node_backup(node.handle, directory.c_str(), &options), yvo_e_invalid_argument);
        EXPECT_EQ(last_error(c.handle).second, message);
    }
    EXPECT_TRUE(c.sent(0xAC).empty());
    const yvo_backup_options_t checkpoints{3, 0xFFFFFFFFull};
    EXPECT_EQ(yvo_direct_node_backup(node.handle, directory.c_str(), &checkpoints), yvo_e_ok);
    EXPECT_EQ(c.sent(0xAC).back().payload,
              wire({0xAC, 0x00, 0x00, static_cast<std::uint8_t>(directory.size())}) + directory +
                  wire({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(yvo_direct_node_backup(node.handle, directory.c_str(), nullptr), yvo_e_ok);
    EXPECT_TRUE(std::filesystem::exists(folder / test_node::complete_backup_name));

    // The node has no object store: it refuses an S3 backup, and none ever
    // ran there.
    const yvo_s3_backup_options_t s3{0, 1};
    EXPECT_EQ(yvo_direct_node_s3_backup(node.handle, "bucket", "p", nullptr, &s3), yvo_e_not_implemented);
    EXPECT_EQ(c.sent(0xB3).back().payload,
              wire({0xB3, 0x00, 0x00, 0x06, 'b', 'u', 'c', 'k', 'e', 't', 0x01, 'p', 0x00, 0x01, 0x80}));

    // The progress is what the last backup wrote: all the node holds.
    std::uint64_t completed = 9;
    EXPECT_EQ(yvo_direct_node_get_backup_progress(node.handle, &completed), yvo_e_ok);
    EXPECT_EQ(completed,
              test_node::held_contents(c.nodes.entries(0), c.nodes.pushes(0), c.nodes.tables()).items());
    EXPECT_EQ(c.sent(0xB5).back().payload, wire({0xB5, 0x00, 0x00}));
    yvo_s3_backup_progress_t progress{9, 9};
    EXPECT_EQ(yvo_direct_node_get_s3_backup_progress(node.handle, &progress), yvo_e_ok);
    EXPECT_EQ(progress.first_counter, 0u);
    EXPECT_EQ(progress.second_counter, 0u);
    EXPECT_EQ(yvo_direct_node_abort_backup(node.handle), yvo_e_ok);
    EXPECT_EQ(yvo_direct_node_abort_backup(nullptr), yvo_e_invalid_handle);
    std::filesystem::remove_all(folder);
}

// The output folder names a path on the node's machine: the node writes
// only into a folder named by an absolute path without "." or "..", that
// it may write, and not through a link at its end; anything else is
// refused as an invalid argument and nothing is written.
TEST(direct_functions, a_backup_writes_only_into_a_folder_the_node_may_write)
{
    connected_cluster c{1};
    direct_node node{yvo_direct_connect(c.handle, address_of(c, 0).c_str())};
    ASSERT_EQ(yvo_int_put(c.handle, "kept", 1, yvo_never_expires), yvo_e_ok);
    const auto folder = test::make_temporary_folder("backup-paths");
    std::filesystem::create_directory(folder / "inner");
    std::filesystem::create_directory_symlink(folder / "inner", folder / "link");
    {
        std::ofstream{folder / "file"} << "x";
    }
    const std::string base = folder.string();
    const std::string refused[] = {
        "inner",           "./" + base,    base + "/inner/../inner", base + "/./inner",
        base + "/missing", base + "/file", base + "/link",
    };
    for (const auto & path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(yvo_direct_node_backup(node.handle, path.c_str(), nullptr), yvo_e_invalid_argument);
    }
    if (::geteuid() != 0) {
        std::filesystem::create_directory(folder / "read-only");
        std::filesystem::permissions(folder / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(yvo_direct_node_backup(node.handle, (base + "/read-only").c_str(), nullptr),
                  yvo_e_invalid_argument);
    }
    std::size_t files = 0;
    for (const auto & found : std::filesystem::recursive_directory_iterator{folder})
        files += found.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "only the test's own file";
    // A folder named with a trailing slash is the folder itself.
    EXPECT_EQ(yvo_direct_node_backup(node.handle, (base + "/inner/").c_str(), nullptr), yvo_e_ok);
    EXPECT_TRUE(std::filesystem::exists(folder / "inner" / test_node::complete_backup_name));
    std::filesystem::remove_all(folder);
}

// A direct write is a write: once its request reached the node and the
// answer was lost or could not be read, it may have been applied, and the
// call says so (yvo_e_partial_failure, naming the node it went to and what
// may stand), never a plain failure that says nothing changed and would
// have the caller add twice. A node's refusal changed nothing. Found by the
// fault soak: yvo_direct_remove answered 0xA3000031 "Invalid reply" with the
// entry removed.
TEST(direct_functions, a_write_whose_answer_is_lost_or_unreadable_may_have_been_applied)
{
    constexpr std::uint16_t int_add_number = 0xAF;
    struct fault_case
    {
        const char * what;
        std::function<void(test_node::node_faults &)> set;
        bool applied;
    };
    const std::vector<fault_case> cases = {
        {"a bare result",
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::bare_result, 1, {}, int_add_number};
         },
         true},
        {"a reply of another kind",
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::wrong_reply, 1, {}, int_add_number};
         },
         true},
        {"the node ends after applying it",
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::end, 1, {}, int_add_number};
         },
         true},
        {"a refusal",
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::status,
                          1,
                          {EACCES, boost::system::generic_category()},
                          int_add_number};
         },
         false},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        one_node_directly d;
        ASSERT_NE(d.node.handle, nullptr);
        ASSERT_EQ(yvo_direct_int_put(d.node.handle, "i", 5, 0), yvo_e_ok);
        d.cluster.nodes.change_faults([&](test_node::fault_switches & f) { c.set(f.nodes.at(0)); });
        std::int64_t value = 0;
        const yvo_error_t code = yvo_direct_int_add(d.node.handle, "i", 2, &value);
        const std::string message = last_error(d.cluster.handle).second;
        d.cluster.heal();
        if (c.applied) {
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("Adding to integer 'i': the request reached node " + d.address + " ("),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("the addition may have been made. Read the integer before making the call "
                                   "again"),
                      std::string::npos)
                << message;
            EXPECT_EQ(stored_integer(d.cluster, 0, "i"), 7);
        } else {
            EXPECT_NE(code, yvo_e_partial_failure) << message;
            EXPECT_NE(code, yvo_e_ok) << message;
            EXPECT_EQ(stored_integer(d.cluster, 0, "i"), 5);
        }
    }
}

// Every write a direct handle sends, its answer lost as the node ends after
// applying it: each says that it may have been applied (with its own words)
// and the node holds what it wrote. A write sent as a plain exchange would
// answer the connection's failure as a plain one, which tells the caller
// that nothing changed.
TEST(direct_functions, every_write_whose_answer_is_lost_says_it_may_have_been_applied)
{
    struct write_case
    {
        const char * what;
        std::uint16_t message;
        std::function<yvo_error_t(yvo_direct_handle_t)> call;
        const char * doing;
        const char * may_have;
        // The entry "w" as the node holds it afterwards (null: none).
        std::function<bool(const test_node::entry_store::stored *)> stored;
    };
    const auto integer_is = [](std::int64_t value) {
        return [value](const test_node::entry_store::stored * e) {
            return e != nullptr && e->type == 1 && e->integer == value;
        };
    };
    const auto blob_is = [](std::string bytes) {
        return [bytes](const test_node::entry_store::stored * e) {
            return e != nullptr && e->type == 0 && e->bytes == bytes;
        };
    };
    std::int64_t added = 0;
    const write_case cases[] = {
        {"yvo_direct_int_put", 173, [](yvo_direct_handle_t d) { return yvo_direct_int_put(d, "w", 5, 0); },
         "Putting integer 'w'", "the integer may have been made", integer_is(5)},
        {"yvo_direct_int_update", 174,
         [](yvo_direct_handle_t d) { return yvo_direct_int_update(d, "w", 6, 0); }, "Updating integer 'w'",
         "the integer may have been written", integer_is(6)},
        {"yvo_direct_int_add", 175,
         [&added](yvo_direct_handle_t d) { return yvo_direct_int_add(d, "w", 2, &added); },
         "Adding to integer 'w'", "the addition may have been made", integer_is(3)},
        {"yvo_direct_blob_put", 177,
         [](yvo_direct_handle_t d) { return yvo_direct_blob_put(d, "w", "ab", 2, 0); }, "Putting blob 'w'",
         "the blob may have been made", blob_is("ab")},
        {"yvo_direct_blob_update", 178,
         [](yvo_direct_handle_t d) { return yvo_direct_blob_update(d, "w", "abc", 3, 0); },
         "Updating blob 'w'", "the blob may have been written", blob_is("abc")},
        {"yvo_direct_remove", 176, [](yvo_direct_handle_t d) { return yvo_direct_remove(d, "w"); },
         "Removing entry 'w'", "the entry may have been removed",
         [](const test_node::entry_store::stored * e) { return e == nullptr; }},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        one_node_directly d;
        ASSERT_NE(d.node.handle, nullptr);
        // Those that change an entry find one of their kind.
        if (c.message == 174 || c.message == 175 || c.message == 176) {
            ASSERT_EQ(yvo_direct_int_put(d.node.handle, "w", 1, 0), yvo_e_ok);
        } else if (c.message == 178) {
            ASSERT_EQ(yvo_direct_blob_put(d.node.handle, "w", "a", 1, 0), yvo_e_ok);
        }
        d.cluster.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).reply = {test_node::fault::end, 1, {}, c.message};
        });
        const yvo_error_t code = c.call(d.node.handle);
        const std::string message = last_error(d.cluster.handle).second;
        d.cluster.heal();
        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(message.find(std::string{c.doing} + ": the request reached node " + d.address + " ("),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.may_have), std::string::npos) << message;
        const bool held = d.cluster.nodes.entries(0).with_contents([&](auto & store) {
            const auto at = store.entries.find("w");
            return c.stored(at == store.entries.end() ? nullptr : &at->second);
        });
        EXPECT_TRUE(held);
    }
}

} // namespace YVO_FILE_ID

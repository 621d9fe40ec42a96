#include "connected_cluster.hpp"

#include "errors/map_error.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::wire;

constexpr std::uint64_t open_magic = 0x5E271337u;
constexpr std::uint64_t closed_magic = 0xDEADBEEFu;

// Blobs carrying `tag`, written straight into the owners' stores as the
// attach operations leave them: the root, each blob and each link.
void store_tagged(connected_cluster & c, const std::string & tag, const std::vector<std::string> & blobs)
{
    c.nodes.entries(c.owner_of(tag)).with_contents([&](auto & store) { store.entries[tag].type = 5; });
    for (const auto & blob : blobs) {
        c.nodes.entries(c.owner_of(blob)).with_contents([&](auto & store) { store.entries[blob].type = 0; });
        const std::string link = "..tag.'" + tag + "'.'" + blob + "'.tag";
        c.nodes.entries(c.owner_of(link)).with_contents([&](auto & store) { store.entries[link].type = 7; });
    }
}

std::vector<std::string> numbered(const std::string & stem, std::size_t count)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(stem + std::to_string(i));
    return out;
}

// Moves to the end, collecting the aliases shown; the record must be
// positioned on a first entry.
std::vector<std::string> walk_rest(yvo_tag_iterator_t & it)
{
    std::vector<std::string> seen;
    do {
        EXPECT_NE(it.alias, nullptr);
        if (it.alias == nullptr) break;
        seen.emplace_back(it.alias);
    } while (yvo_tag_iterator_next(&it) == yvo_e_ok);
    return seen;
}

TEST(tag_iterator_functions, every_alias_once_over_three_nodes_then_end_for_good)
{
    connected_cluster c{3};
    const auto blobs = numbered("blob", 2500);
    store_tagged(c, "it", blobs);

    yvo_tag_iterator_t it{};
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "it", &it), yvo_e_ok);
    EXPECT_EQ(it.magic, open_magic);
    EXPECT_EQ(it.type, yvo_entry_blob);
    const auto seen = walk_rest(it);
    EXPECT_EQ(seen.size(), blobs.size());
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
              std::set<std::string>(blobs.begin(), blobs.end()));

    const std::string last = it.alias;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(yvo_tag_iterator_next(&it), yvo_e_iterator_end);
        EXPECT_EQ(std::string{it.alias}, last);
    }
    EXPECT_EQ(yvo_tag_iterator_previous(&it), yvo_e_not_implemented);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);
    EXPECT_EQ(it.magic, closed_magic);
    EXPECT_EQ(it.handle, nullptr);
    EXPECT_EQ(it.internal, nullptr);
    EXPECT_EQ(it.alias, nullptr);
    EXPECT_EQ(it.type, yvo_entry_uninitialized);

    // A second close, and any move of a closed record, write no last error.
    ASSERT_EQ(yvo_blob_put(c.handle, "marker", "x", 1, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_invalid_iterator);
    EXPECT_EQ(yvo_tag_iterator_next(&it), yvo_e_invalid_iterator);
    EXPECT_EQ(last_error(c.handle).first, yvo_e_ok);
}

TEST(tag_iterator_functions, a_copy_moves_on_its_own)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "e2", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_int_put(c.handle, "e3", 7, yvo_never_expires), yvo_e_ok);
    for (const char * alias : {"e1", "e2", "e3"})
        ASSERT_EQ(yvo_attach_tag(c.handle, alias, "three"), yvo_e_ok);

    yvo_tag_iterator_t source{};
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "three", &source), yvo_e_ok);
    const std::string first = source.alias;
    yvo_tag_iterator_t copy;
    std::memset(&copy, 0xAB, sizeof copy);
    ASSERT_EQ(yvo_tag_iterator_copy(&source, &copy), yvo_e_ok);
    EXPECT_EQ(copy.magic, open_magic);
    EXPECT_EQ(copy.handle, source.handle);
    EXPECT_NE(copy.internal, source.internal);
    EXPECT_NE(copy.alias, source.alias); // its own buffer
    EXPECT_EQ(std::string{copy.alias}, first);

    std::set<std::string> all{first};
    ASSERT_EQ(yvo_tag_iterator_next(&copy), yvo_e_ok);
    all.insert(copy.alias);
    ASSERT_EQ(yvo_tag_iterator_next(&copy), yvo_e_ok);
    all.insert(copy.alias);
    EXPECT_EQ(all, (std::set<std::string>{"e1", "e2", "e3"}));
    EXPECT_EQ(std::string{source.alias}, first);
    EXPECT_EQ(yvo_tag_iterator_next(&copy), yvo_e_iterator_end);

    // The source still has its two entries ahead.
    ASSERT_EQ(yvo_tag_iterator_next(&source), yvo_e_ok);
    ASSERT_EQ(yvo_tag_iterator_next(&source), yvo_e_ok);
    EXPECT_EQ(yvo_tag_iterator_next(&source), yvo_e_iterator_end);
    EXPECT_EQ(yvo_tag_iterator_close(&copy), yvo_e_ok);
    EXPECT_EQ(yvo_tag_iterator_close(&source), yvo_e_ok);

    EXPECT_EQ(yvo_tag_iterator_copy(&source, &copy), yvo_e_invalid_iterator);
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "three", &source), yvo_e_ok);
    EXPECT_EQ(yvo_tag_iterator_copy(&source, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_tag_iterator_copy: Got NULL copy output parameter");
    EXPECT_EQ(yvo_tag_iterator_close(&source), yvo_e_ok);
}

TEST(tag_iterator_functions, tags_missing_empty_or_of_another_type)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "plain", "x", 1, yvo_never_expires), yvo_e_ok);

    // A tag that does not exist: an open record without an entry, that
    // walks the ring and ends.
    yvo_tag_iterator_t it{};
    EXPECT_EQ(yvo_tag_iterator_begin(c.handle, "nothing", &it), yvo_e_iterator_end);
    EXPECT_EQ(it.magic, open_magic);
    EXPECT_NE(it.internal, nullptr);
    EXPECT_EQ(it.alias, nullptr);
    EXPECT_EQ(it.type, yvo_entry_uninitialized);
    EXPECT_EQ(yvo_tag_iterator_next(&it), yvo_e_iterator_end);
    EXPECT_EQ(yvo_tag_iterator_next(&it), yvo_e_iterator_end);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);

    // A tag whose only entry lost its tag: no entry either.
    ASSERT_EQ(yvo_attach_tag(c.handle, "plain", "emptied"), yvo_e_ok);
    ASSERT_EQ(yvo_detach_tag(c.handle, "plain", "emptied"), yvo_e_ok);
    EXPECT_EQ(yvo_tag_iterator_begin(c.handle, "emptied", &it), yvo_e_iterator_end);
    EXPECT_EQ(it.magic, open_magic);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);

    // A name of another type: no record opened.
    it = yvo_tag_iterator_t{};
    EXPECT_EQ(yvo_tag_iterator_begin(c.handle, "plain", &it), yvo_e_incompatible_type);
    EXPECT_NE(it.magic, open_magic);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_invalid_iterator);

    // A tagged tag shows as a tag.
    ASSERT_EQ(yvo_attach_tag(c.handle, "emptied", "of_tags"), yvo_e_ok);
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "of_tags", &it), yvo_e_ok);
    EXPECT_STREQ(it.alias, "emptied");
    EXPECT_EQ(it.type, yvo_entry_tag);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);
}

TEST(tag_iterator_functions, argument_and_record_checks)
{
    connected_cluster c{1};
    EXPECT_EQ(yvo_tag_iterator_begin(c.handle, nullptr, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_tag_iterator_begin: Got NULL iterator");
    yvo_tag_iterator_t it{};
    EXPECT_EQ(yvo_tag_iterator_begin(c.handle, "..reserved", &it), yvo_e_reserved_alias);
    EXPECT_EQ(yvo_tag_iterator_begin(nullptr, "t", &it), yvo_e_invalid_handle);

    EXPECT_EQ(yvo_tag_iterator_next(nullptr), yvo_e_invalid_iterator);
    EXPECT_EQ(yvo_tag_iterator_previous(nullptr), yvo_e_invalid_iterator);
    EXPECT_EQ(yvo_tag_iterator_close(nullptr), yvo_e_invalid_iterator);
    EXPECT_EQ(yvo_tag_iterator_copy(nullptr, &it), yvo_e_invalid_iterator);

    // An open record whose handle is gone.
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "t", &it), yvo_e_iterator_end);
    const yvo_handle_t kept = it.handle;
    it.handle = nullptr;
    EXPECT_EQ(yvo_tag_iterator_next(&it), yvo_e_invalid_handle);
    it.handle = kept;
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);
}

TEST(tag_iterator_functions, a_node_with_exactly_one_chunk_is_asked_again_then_left)
{
    connected_cluster c{1};
    store_tagged(c, "full", numbered("k", 1024));
    yvo_tag_iterator_t it{};
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "full", &it), yvo_e_ok);
    const auto seen = walk_rest(it);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1024u);
    EXPECT_EQ(seen.size(), 1024u);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);

    // Two listings: offset 0, then offset 1024 (which finds nothing).
    std::vector<std::string> listings;
    for (const auto & request : c.sent(10))
        listings.push_back(request.payload);
    ASSERT_EQ(listings.size(), 2u);
    // get_by_affix: number 10, header, the prefix "..tag.'full'." with its
    // zero (14 bytes), prefix kind 1, offset, count 1024, final flag false.
    const std::string prefix = wire({0x0A, 0x00, 0x00, 0x0E, '.', '.', 't', 'a', 'g', '.', '\'', 'f', 'u',
                                     'l', 'l', '\'', '.', 0x00, 0x01});
    EXPECT_EQ(listings[0], prefix + wire({0x00, 0x80, 0x08, 0x04}));
    EXPECT_EQ(listings[1], prefix + wire({0x80, 0x08, 0x80, 0x08, 0x04}));
}

TEST(tag_iterator_functions, a_retried_begin_frees_the_walk_of_the_attempt_before)
{
    connected_cluster c{2};
    // A tag that node 1 owns, so that node 0 serves no request before the
    // walk's first listing.
    std::string tag;
    for (int i = 0; tag.empty(); ++i)
        if (c.owner_of("rt" + std::to_string(i)) == 1) tag = "rt" + std::to_string(i);
    store_tagged(c, tag, {"r1", "r2"});
    // Node 0 answers the first listing with a conflict: the frame runs begin
    // again, and the walk of the first attempt must not be left behind (the
    // leak checker of the sanitizer build fails the run otherwise).
    c.carried_fault(0, yvo::test_node::carried_fault::status, 1, yvo::client::map_error(yvo_e_conflict));
    yvo_tag_iterator_t it{};
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, tag.c_str(), &it), yvo_e_ok);
    const auto seen = walk_rest(it);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), (std::set<std::string>{"r1", "r2"}));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);
}

// A node that ignores the offset answers the same full chunk every time:
// the walk stops with an invalid reply instead of asking it forever, whether
// the chunk's entries are gone (all within one call) or still there (a call
// after the chunk was handed out).
TEST(tag_iterator_functions, a_node_that_ignores_the_offset_ends_the_walk)
{
    for (const bool entries_gone : {true, false}) {
        SCOPED_TRACE(entries_gone ? "entries gone" : "entries there");
        connected_cluster c{1};
        const auto blobs = numbered("g", 1500);
        store_tagged(c, "loop", blobs);
        if (entries_gone)
            c.nodes.entries(0).with_contents([&](auto & store) {
                for (const auto & blob : blobs)
                    store.entries.erase(blob);
            });
        c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).listings_from_start = 100; });
        yvo_tag_iterator_t it{};
        const yvo_error_t begun = yvo_tag_iterator_begin(c.handle, "loop", &it);
        if (entries_gone) {
            EXPECT_EQ(begun, yvo_e_invalid_reply);
        } else {
            ASSERT_EQ(begun, yvo_e_ok);
            EXPECT_EQ(walk_rest(it).size(), 1024u);
            EXPECT_EQ(last_error(c.handle).first, yvo_e_invalid_reply);
        }
        // The first chunk, then the same one again: no third listing.
        EXPECT_EQ(c.sent(10).size(), 2u);
        EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);
    }
}

} // namespace YVO_FILE_ID

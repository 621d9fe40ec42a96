// A handle that leaves encryption off (yvo_crypt_none) but logs in with its
// credentials, against nodes that take plain requests: an answer it cannot
// decode is an invalid reply (for a write the node applied, one that may have
// been made), and the request never goes out a second time.
// Only a version-48 frame can hold a packet that deciphers under the session
// key, so only such an answer may ask for the request again enciphered.

#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::api::test_support;

constexpr std::uint16_t int_add_number = 72;
constexpr std::uint16_t batch_push_number = 144;

// Written by hand: magic 0x5E27, version 49, a compression header (version
// 1, codec 4 "stored", compressed and uncompressed size 2), then a body that
// holds a complete byte string (length 1, one byte) and is no reply. Anyone
// on the path can write it: it needs no key.
const std::string forged_frame{"\x27\x5E\x31\x00\x01\x04\x02\x02\x01\xAA", 10};

class secured_plain_nodes : public ::testing::Test
{
  protected:
    secured_plain_nodes()
    {
        alice_.generate();
        const std::string cluster_key = nodes_.enable_security();
        nodes_.add_user("alice", alice_.ascii_public_key());
        EXPECT_EQ(yvo_option_set_cluster_public_key(handle_, cluster_key.c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_user_credentials(handle_, "alice", alice_.ascii_private_key().c_str()),
                  yvo_e_ok);
        EXPECT_EQ(yvo_option_set_encryption(handle_, yvo_crypt_none), yvo_e_ok);
        // Compressed frames: the node's own answers travel as version 49.
        EXPECT_EQ(yvo_option_set_compression(handle_, yvo_comp_fast), yvo_e_ok);
        EXPECT_EQ(yvo_connect(handle_, nodes_.uri().c_str()), yvo_e_ok);
    }

    // The next answer of the node to a request carrying `message` meets
    // `kind` (with `raw`, for the bytes written by hand).
    void garble_next(std::uint16_t message, test_node::fault kind, const std::string & raw = {})
    {
        nodes_.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).reply = {.kind = kind, .times = 1, .message = message, .raw = raw};
        });
    }

    std::size_t carried(std::uint16_t message) const
    {
        std::size_t count = 0;
        for (const auto & request : nodes_.requests())
            if (request.message == message) ++count;
        return count;
    }

    test_node::cluster nodes_{{.nodes = 1}};
    crypto::key_pair alice_;
    open_handle handle_;
};

struct garbling
{
    const char * what;
    test_node::fault kind;
    std::string raw;
};

const garbling garblings[] = {
    {"a forged version-49 frame", test_node::fault::raw_reply, forged_frame},
    {"the node's answer with one byte too many", test_node::fault::long_body, {}},
};

TEST_F(secured_plain_nodes, an_addition_answered_unreadably_is_applied_once_and_invalid)
{
    ASSERT_EQ(yvo_int_put(handle_, "n", 0, 0), yvo_e_ok);
    std::int64_t expected = 0;
    for (const auto & garbled : garblings) {
        SCOPED_TRACE(garbled.what);
        const std::size_t adds_before = carried(int_add_number);
        garble_next(int_add_number, garbled.kind, garbled.raw);
        std::int64_t result = -1;
        // The node applied it: the addition may have been made (integer.h).
        EXPECT_EQ(yvo_int_add(handle_, "n", 1, &result), yvo_e_partial_failure);
        ++expected;
        EXPECT_EQ(carried(int_add_number), adds_before + 1) << "the addition went out once";
        std::int64_t value = -1;
        ASSERT_EQ(yvo_int_get(handle_, "n", &value), yvo_e_ok);
        EXPECT_EQ(value, expected);
    }
}

// An INSERT's push is held by the node until its transaction commits: an
// unreadable answer to the push fails the statement, which commits nothing,
// and the push never goes out again.
TEST_F(secured_plain_nodes, an_insert_answered_unreadably_is_sent_once_and_stores_nothing)
{
    ASSERT_EQ(run_query(handle_, "CREATE TABLE t ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d").code,
              yvo_e_ok);
    int inserted = 0;
    for (const auto & garbled : garblings) {
        SCOPED_TRACE(garbled.what);
        const std::size_t pushes_before = carried(batch_push_number);
        garble_next(batch_push_number, garbled.kind, garbled.raw);
        const query_table insert =
            run_query(handle_, "INSERT INTO t ($timestamp, x) VALUES (2024-01-0" +
                                   std::to_string(inserted + 1) + ", " + std::to_string(inserted + 1) + ")");
        ++inserted;
        EXPECT_EQ(insert.code, yvo_e_invalid_reply);
        EXPECT_EQ(carried(batch_push_number), pushes_before + 1) << "the push went out once";
        const query_table counted = run_query(handle_, "SELECT count(x) FROM t");
        ASSERT_EQ(counted.code, yvo_e_ok);
        ASSERT_EQ(counted.rows.size(), 1u);
        EXPECT_EQ(counted.rows[0], std::vector<std::string>{"0"});
    }
}

} // namespace YVO_FILE_ID

#include "errors/map_error.hpp"

#include "connected_cluster.hpp"
#include "reported_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::carried_fault;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::expect_reported;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::reported_error;
using yvo::api::test_support::wire;

constexpr std::uint16_t get_number = 1;
constexpr std::uint16_t put_number = 70;
constexpr std::uint16_t add_number = 72;

TEST(integer_functions, entry_life_on_three_nodes)
{
    connected_cluster c{3};
    EXPECT_EQ(yvo_int_put(c.handle, "i", 5, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_int_put(c.handle, "i", 6, yvo_never_expires), yvo_e_alias_already_exists);
    EXPECT_EQ(yvo_int_update(c.handle, "i", 7, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_int_update(c.handle, "j", 1, yvo_never_expires), yvo_e_ok_created);

    std::int64_t result = 99;
    EXPECT_EQ(yvo_int_add(c.handle, "i", -10, &result), yvo_e_ok);
    EXPECT_EQ(result, -3);
    EXPECT_EQ(yvo_int_add(c.handle, "i", 1, nullptr), yvo_e_ok);
    std::int64_t value = 99;
    EXPECT_EQ(yvo_int_get(c.handle, "i", &value), yvo_e_ok);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(last_error(c.handle), std::make_pair(yvo_e_ok, std::string{}));

    value = 99;
    EXPECT_EQ(yvo_int_get(c.handle, "none", &value), yvo_e_alias_not_found);
    EXPECT_EQ(value, 0);
    result = 99;
    EXPECT_EQ(yvo_int_add(c.handle, "none", 1, &result), yvo_e_alias_not_found);
    EXPECT_EQ(result, 0);

    c.nodes.entries(c.owner_of("b")).with_contents([](auto & store) { store.entries["b"].bytes = "abc"; });
    EXPECT_EQ(yvo_int_get(c.handle, "b", &value), yvo_e_incompatible_type);
    EXPECT_EQ(yvo_int_update(c.handle, "b", 1, yvo_never_expires), yvo_e_incompatible_type);
}

TEST(integer_functions, wire_bytes_and_carrier_types)
{
    connected_cluster c{1};
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_put(c.handle, "a", 5, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    ASSERT_EQ(yvo_int_add(c.handle, "a", 1, &value), yvo_e_ok);
    ASSERT_EQ(yvo_int_add(c.handle, "a", -2, nullptr), yvo_e_ok);

    const auto puts = c.sent(put_number);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].payload,
              wire({0x46, 0x00, 0x00, 0x02, 0x61, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}));
    EXPECT_EQ(puts[0].carrier_type, 16);

    const auto gets = c.sent(get_number);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].payload, wire({0x01, 0x00, 0x00, 0x02, 0x61, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(gets[0].carrier_type, 0);

    // With or without an output the increment is the same message, which
    // always keeps the expiry (0, then -1 as ten bytes).
    const auto adds = c.sent(add_number);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].payload,
              wire({0x48, 0x00, 0x00, 0x02, 0x61, 0x00, 0x01, 0,    0,    0,    0,    0,   0,
                    0,    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(adds[1].payload.substr(6, 8), wire({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(adds[1].payload.substr(14), adds[0].payload.substr(14));
    EXPECT_EQ(adds[0].carrier_type, 0);
}

TEST(integer_functions, expiry_times_become_seconds_and_nanoseconds)
{
    connected_cluster c{1};
    struct row
    {
        std::int64_t milliseconds;
        std::string expiry_bytes;
        yvo::timespec stored;
    };
    const row rows[] = {
        {yvo_never_expires, wire({0x00, 0x00}), {0, 0}},
        {1'700'000'000'250,
         wire({0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x80, 0xE5, 0x9A, 0x77}),
         {1'700'000'000, 250'000'000}},
        // Truncated toward zero, the remainder taking the sign.
        {-1500,
         wire({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
               0x80, 0xB6, 0xCA, 0x91, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         {-1, -500'000'000}},
    };
    for (const auto & [milliseconds, expiry_bytes, stored] : rows) {
        SCOPED_TRACE(milliseconds);
        ASSERT_EQ(yvo_int_update(c.handle, "a", 1, milliseconds),
                  milliseconds == 0 ? yvo_e_ok_created : yvo_e_ok);
        EXPECT_EQ(c.sent(71).back().payload.substr(14), expiry_bytes);
        const auto kept =
            c.nodes.entries(0).with_contents([](auto & store) { return store.entries.at("a").expiry; });
        EXPECT_EQ(kept.tv_sec, stored.tv_sec);
        EXPECT_EQ(kept.tv_nsec, stored.tv_nsec);
    }
    // The keep marker leaves the stored expiry as it was.
    ASSERT_EQ(yvo_int_update(c.handle, "a", 2, yvo_preserve_expiration), yvo_e_ok);
    EXPECT_EQ(c.sent(71).back().payload.substr(14),
              wire({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    const auto kept =
        c.nodes.entries(0).with_contents([](auto & store) { return store.entries.at("a").expiry; });
    EXPECT_EQ(kept.tv_nsec, -500'000'000);
}

TEST(integer_functions, argument_checks_send_nothing)
{
    connected_cluster c{1};
    const std::string too_long(1025, 'x');
    const std::string longest(1024, 'x');
    std::int64_t value = 7;

    const auto check = [&](yvo_error_t got, const reported_error & expected) {
        expect_reported(c.handle, got, expected);
    };
    // The output check comes before the alias check.
    check(yvo_int_get(c.handle, nullptr, nullptr),
          {yvo_e_invalid_argument, "at yvo_int_get: Got NULL integer output parameter"});
    check(yvo_int_get(c.handle, nullptr, &value), {yvo_e_invalid_argument, "at yvo_int_get: Got NULL alias"});
    EXPECT_EQ(value, 0);
    check(yvo_int_put(c.handle, "", 1, 0), {yvo_e_invalid_argument, "at yvo_int_put: Got empty alias"});
    check(yvo_int_put(c.handle, too_long.c_str(), 1, 0),
          {yvo_e_alias_too_long, "at yvo_int_put: Got too big alias (max 1024 characters)"});
    check(yvo_int_update(c.handle, "..x", 1, 0),
          {yvo_e_reserved_alias, "at yvo_int_update: Got alias with reserved alias name"});
    check(yvo_int_add(c.handle, "\xFF", 1, &value),
          {yvo_e_invalid_argument, "at yvo_int_add: Got invalid UTF-8 string (size 1)"});
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(c.sent(put_number).empty());
    EXPECT_TRUE(c.sent(71).empty());
    EXPECT_TRUE(c.sent(add_number).empty());

    // Limits and single dots are fine.
    EXPECT_EQ(yvo_int_put(c.handle, longest.c_str(), 1, 0), yvo_e_ok);
    EXPECT_EQ(yvo_int_put(c.handle, ".x", 1, 0), yvo_e_ok);
    EXPECT_EQ(yvo_int_put(c.handle, "x..", 1, 0), yvo_e_ok);

    // A null handle records nothing anywhere.
    EXPECT_EQ(yvo_int_put(c.handle, "..x", 1, 0), yvo_e_reserved_alias);
    EXPECT_EQ(yvo_int_get(nullptr, "a", &value), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_int_add(nullptr, "a", 1, nullptr), yvo_e_invalid_handle);
    EXPECT_EQ(last_error(c.handle).first, yvo_e_reserved_alias);
}

TEST(integer_functions, retries_and_rejected_answers)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_int_put(c.handle, "a", 1, 0), yvo_e_ok);
    std::int64_t value = 0;

    // An arc answer asks for another attempt: two then success, three then
    // an unstable cluster, each after exactly three sends.
    c.carried_fault(0, carried_fault::arc, 2);
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(c.sent(get_number).size(), 3u);
    c.carried_fault(0, carried_fault::arc, 3);
    value = 5;
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_unstable_cluster);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(c.sent(get_number).size(), 6u);

    // A conflict (nothing applied) goes back to the caller untried.
    c.carried_fault(0, carried_fault::status, 1, client::map_error(yvo_e_conflict));
    EXPECT_EQ(yvo_int_add(c.handle, "a", 1, nullptr), yvo_e_conflict);
    EXPECT_EQ(c.sent(add_number).size(), 1u);

    // A put answered with content, and a bare result, are invalid replies:
    // a write the node answered so may have been made (integer.h).
    c.carried_fault(0, carried_fault::extra_byte, 1);
    EXPECT_EQ(yvo_int_put(c.handle, "b", 1, 0), yvo_e_partial_failure);
    c.carried_fault(0, carried_fault::extra_byte, 1);
    EXPECT_EQ(yvo_int_add(c.handle, "a", 1, nullptr), yvo_e_partial_failure);
    // The value of an increment is read whatever content comes with it.
    c.carried_fault(0, carried_fault::extra_byte, 1);
    EXPECT_EQ(yvo_int_add(c.handle, "a", 1, &value), yvo_e_ok);
    EXPECT_EQ(value, 3);
    c.carried_fault(0, carried_fault::bare_result, 1);
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_invalid_reply);
    // The handle dropped its ring and connects again for the next call.
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    EXPECT_EQ(value, 3);
}

// An answer under another request's id (a reply replaced on the way by an
// earlier one, or a node out of step) is not this request's: the addition
// may have run, so it may have been made, sent once, never a success. A read
// is sent again, under an id of its own, and reads what is stored.
TEST(integer_functions, an_answer_under_another_request_id_is_refused)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_int_put(c.handle, "a", 0, 0), yvo_e_ok);
    c.carried_fault(0, carried_fault::wrong_request_id, 1);
    std::int64_t value = -1;
    EXPECT_EQ(yvo_int_add(c.handle, "a", 1, &value), yvo_e_partial_failure);
    EXPECT_EQ(c.sent(add_number).size(), 1u);
    c.carried_fault(0, carried_fault::wrong_request_id, 1);
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(c.sent(get_number).size(), 2u);
    // Another's answer at each of its three attempts: the read fails.
    c.carried_fault(0, carried_fault::wrong_request_id, 3);
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_invalid_reply);
}

// A single request carries an id of its own, which its answer must carry
// back: an earlier request's answer replayed on a plain connection (anyone
// on the path may send one) is not taken for this one's. The addition ran:
// the call says it may have been made, never that it added nothing.
TEST(integer_functions, an_earlier_answer_replayed_is_not_taken_for_this_one)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_int_put(c.handle, "a", 11, 0), yvo_e_ok);
    std::int64_t value = -1;
    ASSERT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).reply = {.kind = test_node::fault::previous_reply, .times = 1, .message = add_number};
    });
    std::int64_t result = -1;
    EXPECT_EQ(yvo_int_add(c.handle, "a", 1, &result), yvo_e_partial_failure);
    EXPECT_EQ(c.sent(add_number).size(), 1u);
    ASSERT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    EXPECT_EQ(value, 12);
    // Each request went with an id of its own.
    std::vector<std::uint64_t> ids;
    for (const auto & request : c.nodes.requests())
        if (request.message == get_number || request.message == put_number || request.message == add_number)
            ids.push_back(request.request_id);
    ASSERT_EQ(ids.size(), 4u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(integer_functions, balanced_reads_with_one_copy_ask_once)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_int_put(c.handle, "a", 3, 0), yvo_e_ok);
    ASSERT_EQ(yvo_option_enable_client_load_balancing(c.handle), yvo_e_ok);
    std::int64_t value = 0;
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(c.sent(get_number).back().carrier_type, 2);

    c.carried_fault(0, carried_fault::status, 1, client::map_error(yvo_e_alias_not_found));
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_alias_not_found);
    EXPECT_EQ(c.sent(get_number).size(), 2u);
}

TEST(integer_functions, unreachable_cluster_leaves_outputs_at_zero)
{
    open_handle handle;
    std::int64_t value = 9;
    EXPECT_EQ(yvo_int_get(handle, "a", &value), yvo_e_not_connected);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(yvo_int_update(handle, "a", 1, 0), yvo_e_not_connected);
}

} // namespace YVO_FILE_ID

// The data road under faults, end to end on three test nodes whose handle
// re-stabilises and retries on connection failures: pushes in every mode,
// blob puts and updates, integer adds and removals, while nodes drop their
// replies after applying a request, cut them mid-frame, refuse connections,
// or leave the ring and come back. Afterwards the readers must find every
// row and value a call reported written exactly once, and nothing of a call
// that reported a failure before anything was sent. A call whose request may
// have reached a node reports a code that says so; what the readers find of
// it is printed with the tally.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;

// Fewer rows under the sanitizers keep the test to seconds there; every
// push still spans shards on all three nodes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t rows_per_push = 2'000;
#else
constexpr std::size_t rows_per_push = 10'000;
#endif
constexpr std::size_t pushes_per_mode = 50;
constexpr std::size_t calls_per_kind = 50;
constexpr std::int64_t base_s = 1'700'000'000;
// Seconds per shard: a tenth of a push's rows.
constexpr std::int64_t shard_s = rows_per_push / 10;

enum class outcome
{
    written,
    failed_before_sending,
    unknown,
};

outcome outcome_of(yvo_error_t code)
{
    // An update that found no entry created it: written too.
    if (code == yvo_e_ok || code == yvo_e_ok_created) return outcome::written;
    if (yvo::client::request_never_applied(code)) return outcome::failed_before_sending;
    return outcome::unknown;
}

// A call that may have reached a node says so: a connection failure, or a
// partial one. An answer of the node's own (an entry that exists, one that
// is missing) would tell the caller what a second run found.
bool says_unknown(yvo_error_t code)
{
    return yvo::client::error_origin(code) == yvo_e_origin_connection || code == yvo_e_partial_failure ||
           code == yvo_e_transaction_partial_failure;
}

struct tally
{
    explicit tally(std::string name) : what{std::move(name)} {}

    std::string what;
    std::size_t tried = 0, written = 0, failed = 0, unknown = 0;
    // Of the written calls: rows (or values) the readers miss; of every
    // call: rows found more than once; of the failed ones: rows found.
    std::size_t lost = 0, twice = 0, failed_but_stored = 0;
    // What the readers find of the calls with an unknown outcome.
    std::size_t unknown_units = 0, unknown_found = 0;
    std::map<yvo_error_t, std::size_t> codes;

    void count(yvo_error_t code)
    {
        ++tried;
        ++codes[code];
        switch (outcome_of(code)) {
        case outcome::written:
            ++written;
            break;
        case outcome::failed_before_sending:
            ++failed;
            break;
        case outcome::unknown:
            ++unknown;
            break;
        }
        EXPECT_TRUE(outcome_of(code) != outcome::unknown || says_unknown(code))
            << what << ": " << std::hex << code;
    }

    // What the readers found of one row (or value) of a call with `result`:
    // `times` copies.
    void found(outcome result, std::size_t times)
    {
        if (times > 1) twice += times - 1;
        switch (result) {
        case outcome::written:
            lost += times == 0 ? 1 : 0;
            break;
        case outcome::failed_before_sending:
            failed_but_stored += times == 0 ? 0 : 1;
            break;
        case outcome::unknown:
            ++unknown_units;
            unknown_found += times == 0 ? 0 : 1;
            break;
        }
    }

    void print() const
    {
        std::string code_list;
        for (const auto & [code, times] : codes) {
            char text[32];
            std::snprintf(text, sizeof text, " 0x%08X x%zu", code, times);
            code_list += text;
        }
        std::printf(
            "tally %-20s tried %zu, written %zu, failed %zu, unknown %zu; rows lost %zu, rows twice %zu, "
            "rows of failed calls found %zu; unknown calls: readers find %zu of %zu; codes:%s\n",
            what.c_str(), tried, written, failed, unknown, lost, twice, failed_but_stored, unknown_found,
            unknown_units, code_list.c_str());
    }

    void expect_sound() const
    {
        EXPECT_EQ(lost, 0u) << what;
        EXPECT_EQ(twice, 0u) << what;
        EXPECT_EQ(failed_but_stored, 0u) << what;
        EXPECT_EQ(tried, written + failed + unknown) << what;
    }
};

// The faults the calls meet in turn, on the node that owns what they change
// (a push: the node of its first shard).
enum class fault_step
{
    none,
    // The node applies the request, then closes without answering.
    reply_dropped,
    // The node applies the request, then sends half its reply and closes.
    reply_cut,
    // The node refuses every connection.
    refused,
    // The node leaves the ring (answering nothing) and comes back after.
    away,
};

constexpr fault_step schedule[] = {fault_step::none,    fault_step::reply_dropped, fault_step::reply_cut,
                                   fault_step::refused, fault_step::away,          fault_step::none};

struct faulty_cluster : connected_cluster
{
    static constexpr int calls_timeout_ms = 1'000;

    faulty_cluster() : connected_cluster{3}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        // The wait may not be shorter than the time-out.
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, 1'000), yvo_e_ok);
    }

    // Runs `call` while `node` meets `step` (`message`: the protocol message
    // a reply fault waits for), and leaves the node whole again.
    yvo_error_t under(fault_step step, std::size_t node, std::uint16_t message,
                      const std::function<yvo_error_t()> & call)
    {
        const auto reply = [&](yvo::test_node::fault kind) {
            nodes.change_faults([&](yvo::test_node::fault_switches & f) {
                f.nodes.at(node).reply = {kind, 1, {}, message};
            });
        };
        switch (step) {
        case fault_step::none:
            break;
        case fault_step::reply_dropped:
            reply(yvo::test_node::fault::drop);
            break;
        case fault_step::reply_cut:
            reply(yvo::test_node::fault::close_mid_frame);
            break;
        case fault_step::refused:
            nodes.set_refusing(node, true);
            break;
        case fault_step::away:
            nodes.set_away(node, true);
            break;
        }
        const yvo_error_t code = call();
        nodes.change_faults([&](yvo::test_node::fault_switches & f) { f.nodes.at(node).reply = {}; });
        if (step == fault_step::refused) nodes.set_refusing(node, false);
        if (step == fault_step::away) nodes.set_away(node, false);
        return code;
    }

    // What the bulk reader finds of the table (read_table_values), read
    // with a time-out that a slow build (the sanitizers) does not reach;
    // the calls get theirs back after.
    std::map<std::int64_t, std::size_t> read_values(const char * name);
};

// The rows of one push: value v at second base + v, so that each row names
// itself.
struct push_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    std::vector<yvo_exp_batch_push_column_t> columns;
    yvo_ts_range_t range{};

    explicit push_rows(std::size_t push)
    {
        const auto first = static_cast<std::int64_t>(push * rows_per_push);
        for (std::size_t r = 0; r < rows_per_push; ++r) {
            values.push_back(first + static_cast<std::int64_t>(r));
            times.push_back({base_s + values.back(), 0});
        }
        columns = {{"v", yvo_ts_column_int64, values.data()}};
        range = {{base_s + first, 0}, {base_s + first + static_cast<std::int64_t>(rows_per_push), 0}};
    }

    yvo_exp_batch_push_table_t table(const char * name, bool truncate)
    {
        yvo_exp_batch_push_table_t t{};
        t.name = name;
        t.data = {times.size(), columns.size(), times.data(), columns.data()};
        if (truncate) {
            t.truncate_ranges = &range;
            t.truncate_range_count = 1;
        }
        return t;
    }
};

// How often each value of the table is read, by the bulk reader.
std::map<std::int64_t, std::size_t> read_table_values(yvo_handle_t handle, const char * name)
{
    std::map<std::int64_t, std::size_t> seen;
    const yvo_bulk_reader_table_t table{name, nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    const auto code = yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader);
    EXPECT_EQ(code, yvo_e_ok) << last_error(handle).second;
    if (code != yvo_e_ok) return seen;
    for (;;) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        const auto read = yvo_bulk_reader_get_data(reader, &data, 0);
        if (read == yvo_e_iterator_end) break;
        EXPECT_EQ(read, yvo_e_ok);
        if (read != yvo_e_ok) break;
        for (std::size_t c = 0; c < data->column_count; ++c) {
            if (std::string{data->columns[c].name} != "v") continue;
            const auto * values = static_cast<const std::int64_t *>(data->columns[c].data);
            for (std::size_t r = 0; r < data->row_count; ++r)
                ++seen[values[r]];
        }
        yvo_release(handle, data);
    }
    yvo_release(handle, reader);
    return seen;
}

std::map<std::int64_t, std::size_t> faulty_cluster::read_values(const char * name)
{
    EXPECT_EQ(yvo_option_set_timeout(handle, 120'000), yvo_e_ok);
    auto seen = read_table_values(handle, name);
    EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
    return seen;
}

struct push_mode
{
    const char * name;
    const char * table;
    yvo_exp_batch_push_mode_t mode;
    std::uint16_t message;
};

// A transactional or truncating push whose reply was lost is rolled back and
// sent again (its first copy is never committed); a fast or asynchronous one
// says its outcome is unknown, and the tally shows what the reader finds.
TEST(data_road_faults, pushes_in_every_mode_store_what_they_report_written_once)
{
    const push_mode modes[] = {
        {"push transactional", "road.transactional", yvo_exp_batch_push_transactional,
         protocol::ts::batch_push::number},
        {"push truncate", "road.truncate", yvo_exp_batch_push_truncate,
         protocol::ts::batch_push_truncate::number},
        {"push fast", "road.fast", yvo_exp_batch_push_fast, protocol::ts::batch_push::number},
        {"push async", "road.async", yvo_exp_batch_push_async, protocol::ts::batch_push_async::number},
    };
    faulty_cluster c;
    for (const auto & mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::string name = mode.table;
        yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                             {"v", yvo_ts_column_int64, nullptr}};
        ASSERT_EQ(yvo_ts_create_ex(c.handle, name.c_str(), shard_s * 1000, columns, 2, 0), yvo_e_ok);

        tally counted{mode.name};
        std::vector<outcome> outcomes;
        for (std::size_t p = 0; p < pushes_per_mode; ++p) {
            push_rows rows{p};
            auto table = rows.table(name.c_str(), mode.mode == yvo_exp_batch_push_truncate);
            const auto step = schedule[p % std::size(schedule)];
            const yvo_error_t code = c.under(step, p % 3, mode.message, [&] {
                return yvo_exp_batch_push(c.handle, mode.mode, &table, nullptr, 1);
            });
            counted.count(code);
            outcomes.push_back(outcome_of(code));
        }

        const auto seen = c.read_values(name.c_str());
        for (std::size_t p = 0; p < pushes_per_mode; ++p) {
            const std::size_t lost_before = counted.lost;
            for (std::size_t r = 0; r < rows_per_push; ++r) {
                const auto found = seen.find(static_cast<std::int64_t>(p * rows_per_push + r));
                counted.found(outcomes[p], found == seen.end() ? 0 : found->second);
            }
            if (counted.lost != lost_before)
                std::printf("%s: push %zu (fault %d on node %zu) lost %zu rows\n", mode.name, p,
                            static_cast<int>(schedule[p % std::size(schedule)]), p % 3,
                            counted.lost - lost_before);
        }
        counted.print();
        counted.expect_sound();
    }
}

// One kind of single-entry call: how the entry is prepared, the call, and
// how many times the reader finds its effect (0 or 1; 2 for twice).
struct entry_call
{
    const char * what;
    std::uint16_t message;
    std::function<void(yvo_handle_t, const std::string &)> prepare;
    std::function<yvo_error_t(yvo_handle_t, const std::string &)> call;
    std::function<std::size_t(yvo_handle_t, const std::string &)> effects;
};

std::string blob_of(yvo_handle_t handle, const std::string & alias)
{
    const void * content = nullptr;
    std::size_t size = 0;
    const auto code = yvo_blob_get(handle, alias.c_str(), &content, &size);
    if (code == yvo_e_alias_not_found) return "<none>";
    EXPECT_EQ(code, yvo_e_ok) << alias;
    std::string text{static_cast<const char *>(content), size};
    yvo_release(handle, content);
    return text;
}

// A put or removal that the ring sent to the node standing in for one that
// was away is found once that node is back: the node takes back its arc.
TEST(data_road_faults, entry_calls_change_what_they_report_changed_once)
{
    const auto put_blob = [](yvo_handle_t h, const std::string & alias, const std::string & content) {
        ASSERT_EQ(yvo_blob_put(h, alias.c_str(), content.data(), content.size(), yvo_never_expires),
                  yvo_e_ok);
    };
    const std::vector<entry_call> calls{
        {"yvo_blob_put", protocol::blob::put::number, [](yvo_handle_t, const std::string &) {},
         [](yvo_handle_t h, const std::string & alias) {
             return yvo_blob_put(h, alias.c_str(), alias.data(), alias.size(), yvo_never_expires);
         },
         [](yvo_handle_t h, const std::string & alias) -> std::size_t {
             const auto stored = blob_of(h, alias);
             EXPECT_TRUE(stored == "<none>" || stored == alias) << stored;
             return stored == alias ? 1 : 0;
         }},
        {"yvo_blob_update", protocol::blob::update::number,
         [&](yvo_handle_t h, const std::string & alias) { put_blob(h, alias, "old"); },
         [](yvo_handle_t h, const std::string & alias) {
             return yvo_blob_update(h, alias.c_str(), alias.data(), alias.size(), yvo_never_expires);
         },
         [](yvo_handle_t h, const std::string & alias) -> std::size_t {
             const auto stored = blob_of(h, alias);
             EXPECT_TRUE(stored == "old" || stored == alias) << stored;
             return stored == alias ? 1 : 0;
         }},
        {"yvo_int_add", protocol::integer::add::number,
         [](yvo_handle_t h, const std::string & alias) {
             ASSERT_EQ(yvo_int_put(h, alias.c_str(), 0, yvo_never_expires), yvo_e_ok);
         },
         [](yvo_handle_t h, const std::string & alias) {
             std::int64_t result = 0;
             return yvo_int_add(h, alias.c_str(), 1, &result);
         },
         [](yvo_handle_t h, const std::string & alias) -> std::size_t {
             std::int64_t value = -1;
             EXPECT_EQ(yvo_int_get(h, alias.c_str(), &value), yvo_e_ok);
             return static_cast<std::size_t>(value);
         }},
        {"yvo_remove", protocol::common::remove::number,
         [&](yvo_handle_t h, const std::string & alias) { put_blob(h, alias, "here"); },
         [](yvo_handle_t h, const std::string & alias) { return yvo_remove(h, alias.c_str()); },
         [](yvo_handle_t h, const std::string & alias) -> std::size_t {
             return blob_of(h, alias) == "<none>" ? 1 : 0;
         }},
    };
    faulty_cluster c;
    for (const auto & kind : calls) {
        SCOPED_TRACE(kind.what);
        tally counted{kind.what};
        std::vector<std::pair<std::string, outcome>> done;
        for (std::size_t i = 0; i < calls_per_kind; ++i) {
            const std::string alias = std::string{kind.what} + "." + std::to_string(i);
            kind.prepare(c.handle, alias);
            const auto step = schedule[i % std::size(schedule)];
            const yvo_error_t code =
                c.under(step, c.owner_of(alias), kind.message, [&] { return kind.call(c.handle, alias); });
            counted.count(code);
            done.emplace_back(alias, outcome_of(code));
        }
        for (const auto & [alias, result] : done)
            counted.found(result, kind.effects(c.handle, alias));
        counted.print();
        counted.expect_sound();
    }
}

// A statement that changes rows in a transaction, when the node's answers to
// its commit are lost after the node committed (the commit is sent once
// more on a fresh connection, and that answer is lost too): run again,
// `v = v + 1` would add 2. The commit is sent again within the handle's
// time-out: a node that answers one of them has confirmed it, and the call
// succeeds; one whose every answer is lost leaves the outcome unknown, which
// the call says, naming the node. Either way the rows changed once.
TEST(data_road_faults, an_update_whose_commit_answer_is_lost_changes_rows_once)
{
    struct lost_answers
    {
        const char * what;
        std::uint32_t times;
        yvo_error_t code;
    };
    const lost_answers cases[] = {
        {"the first two answers lost", 2, yvo_e_ok},
        {"every answer lost", 1'000'000, yvo_e_transaction_partial_failure},
    };
    for (const auto & lost : cases) {
        SCOPED_TRACE(lost.what);
        faulty_cluster c;
        yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                             {"v", yvo_ts_column_int64, nullptr}};
        // One shard of a week: one participant, whose commit is direct.
        ASSERT_EQ(yvo_ts_create_ex(c.handle, "road_update", 7 * 86'400'000, columns, 2, 0), yvo_e_ok);
        push_rows rows{0};
        auto table = rows.table("road_update", false);
        ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);

        c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
            for (auto & node : f.nodes)
                node.reply = {yvo::test_node::fault::drop,
                              lost.times,
                              {},
                              protocol::common::set_transaction_state::number};
        });
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code =
            yvo_query(c.handle, "UPDATE road_update SET v = v + 1 IN RANGE(2023-11-14, +2d)", &result);
        yvo_release(c.handle, result);
        c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
            for (auto & node : f.nodes)
                node.reply = {};
        });
        const std::string message = last_error(c.handle).second;
        EXPECT_EQ(code, lost.code) << message;
        if (code != yvo_e_ok) {
            EXPECT_NE(message.find("The commit was sent to the transaction's only participant, node "),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("The statement must not be run again."), std::string::npos) << message;
        }

        // Each value v now reads v + 1: the commit went through once.
        const auto seen = c.read_values("road_update");
        ASSERT_EQ(seen.size(), rows_per_push);
        for (std::size_t r = 0; r < rows_per_push; ++r)
            EXPECT_TRUE(seen.contains(static_cast<std::int64_t>(r) + 1)) << r;
    }
}

} // namespace YVO_FILE_ID

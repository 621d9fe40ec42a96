#include "soak/clients/round_plan.hpp"

#include "soak/clients/move_end_faults.hpp"
#include "soak/clients/ttl_phases.hpp"
#include "soak/random.hpp"

#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

namespace yvo::soak {

namespace {

using test_node::carried_fault;
using test_node::fault;

constexpr std::int64_t day = 86'400;

// The requests a move of the table's rows makes, from its listing to the
// removal of the emptied buckets, and its marker's: a fault meets one of
// them (the writers' and readers' requests of the same message too).
const std::vector<std::uint16_t> move_messages = {
    protocol::common::get_by_affix::number,
    protocol::common::get::number,
    protocol::blob::put::number,
    protocol::blob::compare_and_swap::number,
    protocol::common::remove::number,
    protocol::ts::alter_root::number,
    protocol::ts::batch_push_truncate::number,
    protocol::ts::bulk_reader::number,
    protocol::ts::batch_push::number,
    protocol::common::set_transaction_state::number,
    protocol::ts::nuke_bucket::number,
};

// A lost request, a lost, late, garbled or replayed answer, a node that
// ends once it applied the request. No fault holds a request past its
// call's answer (the model takes a write as done or not by then).
node_fault drawn_move_fault(random_source & chance, std::size_t node, int call_timeout_ms)
{
    node_fault f;
    f.node = node;
    const auto roll = chance.below(100);
    if (roll < 75) {
        static const std::vector<fault> kinds = {
            fault::lose_request, fault::drop,           fault::delay,          fault::close_mid_frame,
            fault::wrong_reply,  fault::previous_reply, fault::recorded_reply, fault::end,
        };
        f.what = node_fault::kind::reply;
        f.reply.kind = chance.pick(kinds);
        f.reply.times = f.reply.kind == fault::end ? 1 : static_cast<std::uint32_t>(chance.between(1, 2));
        if (f.reply.kind == fault::delay)
            f.reply.delay =
                std::chrono::milliseconds{call_timeout_ms * chance.pick(std::vector<int>{30, 150}) / 100};
        f.reply.message = chance.pick(move_messages);
        f.reply.skip = static_cast<std::uint32_t>(chance.between(0, 3));
    } else {
        static const std::vector<carried_fault> kinds = {carried_fault::status, carried_fault::extra_byte,
                                                         carried_fault::wrong_request_id};
        f.what = node_fault::kind::carried;
        f.carried.kind = chance.pick(kinds);
        f.carried.times = static_cast<std::uint32_t>(chance.between(1, 2));
        if (f.carried.kind == carried_fault::status)
            f.carried.status = {chance.chance(50) ? EIO : EBUSY, boost::system::generic_category()};
        f.carried.message = chance.pick(move_messages);
        f.carried.skip = static_cast<std::uint32_t>(chance.between(0, 3));
    }
    return f;
}

class round_drawer
{
  public:
    round_drawer(std::uint64_t seed, std::uint64_t round)
        // Each round's draws of its own: a round replays alone.
        : chance_{seed * 0x9E3779B97F4A7C15ull + round}
    {
        plan_.round = round;
    }

    round_plan draw(std::size_t node_count, int call_timeout_ms);

  private:
    void draw_table();
    void draw_setup();
    std::vector<client_step> draw_client(int client);
    void draw_changes();
    void draw_faults(std::size_t node_count, int call_timeout_ms);
    void draw_planted();
    // Whether a time to live of the round is none, which names the table's
    // buckets without a suffix.
    bool names_no_suffix_bucket() const;

    std::int64_t slot_second(std::int64_t slot) const
    {
        return plan_.table.first_second + slot * plan_.table.slot_seconds;
    }
    std::int64_t drawn_slot() { return static_cast<std::int64_t>(chance_.below(plan_.table.slots)); }
    step_row own_row(int client, std::int64_t slot, std::int64_t place, std::int64_t k) const
    {
        return {slot_second(slot), client * lane_ns + place, k, k};
    }
    // Distinct own times of `client`, and the rows given them.
    std::vector<step_row> own_rows(int client, int step, std::size_t count);

    random_source chance_;
    round_plan plan_;
    // What each own time holds once every planned write is done, by the
    // plan alone (an IMPORT copies such a row, which is then a duplicate).
    std::map<std::pair<std::int64_t, std::int64_t>, step_row> planned_own_;
};

void round_drawer::draw_table()
{
    auto & t = plan_.table;
    t.name = fmt::format("c{}", plan_.round);
    static const std::vector<std::pair<std::int64_t, std::int64_t>> shards = {
        {10'000, 5}, {60'000, 15}, {3'600'000, 900}};
    const auto & [shard_ms, slot_seconds] = chance_.pick(shards);
    t.shard_ms = shard_ms;
    t.slot_seconds = slot_seconds;
    t.slots = chance_.between(8, 400) * (shard_ms / 1000 / slot_seconds);
    // 2023-11-14T21:00:00Z, the start of an hour and so of every shard.
    t.first_second = 1'699'995'600;
    t.ttl_s = chance_.pick(std::vector<std::int64_t>{0, day, 7 * day, 30 * day});
}

void round_drawer::draw_setup()
{
    plan_.setup.kind = step_kind::push_transactional;
    std::size_t place = 0;
    for (std::int64_t slot = 0; slot < plan_.table.slots; ++slot) {
        const auto rows = chance_.below(3);
        for (std::uint64_t r = 0; r < rows; ++r) {
            const auto k = key_of(0, 0, place++);
            plan_.setup.rows.push_back({slot_second(slot), 0, k, k});
        }
        for (int client = 1; client <= static_cast<int>(clients_per_round); ++client)
            if (chance_.chance(30)) {
                const auto row = own_row(client, slot, 0, key_of(0, 0, place++));
                plan_.setup.rows.push_back(row);
                planned_own_[{row.second, row.nanosecond}] = row;
            }
    }
}

std::vector<step_row> round_drawer::own_rows(int client, int step, std::size_t count)
{
    std::map<std::pair<std::int64_t, std::int64_t>, step_row> chosen;
    for (std::size_t tries = 0; chosen.size() < count && tries < count * 4; ++tries) {
        const auto slot = drawn_slot();
        const auto place = static_cast<std::int64_t>(chance_.below(own_times_per_slot));
        const auto row = own_row(client, slot, place, key_of(client, step, chosen.size()));
        chosen.emplace(std::pair{row.second, row.nanosecond}, row);
    }
    std::vector<step_row> rows;
    for (auto & [time, row] : chosen)
        rows.push_back(row);
    // Keys in the order of the rows.
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r].k = rows[r].w = key_of(client, step, r);
    return rows;
}

std::vector<client_step> round_drawer::draw_client(int client)
{
    struct weighted
    {
        step_kind kind;
        unsigned weight;
    };
    static const std::vector<weighted> kinds = {
        {step_kind::push_transactional, 4},
        {step_kind::push_fast, 3},
        {step_kind::push_async, 2},
        {step_kind::insert, 3},
        {step_kind::update, 3},
        {step_kind::remove, 2},
        {step_kind::push_drop, 2},
        {step_kind::push_upsert, 2},
        {step_kind::push_truncate, 2},
        {step_kind::import_deduplicated, 2},
        {step_kind::select_rows, 3},
        {step_kind::bulk_read, 3},
        {step_kind::bulk_arrow_read, 1},
        {step_kind::local_read, 2},
        {step_kind::random_read, 2},
        {step_kind::copy_rows, 2},
        {step_kind::query_arrow, 1},
    };
    unsigned total = 0;
    for (const auto & k : kinds)
        total += k.weight;
    std::vector<client_step> steps;
    // The steps of this client that added shared rows: what its UPDATE and
    // DELETE aim at.
    std::vector<int> written;
    const auto count = chance_.between(4, 12);
    for (int number = 1; number <= count; ++number) {
        auto roll = static_cast<unsigned>(chance_.below(total));
        step_kind kind = kinds.front().kind;
        for (const auto & k : kinds) {
            if (roll < k.weight) {
                kind = k.kind;
                break;
            }
            roll -= k.weight;
        }
        if ((kind == step_kind::update || kind == step_kind::remove) && written.empty())
            kind = step_kind::select_rows;
        client_step step;
        step.kind = kind;
        step.pause_us = chance_.chance(50) ? 0 : chance_.between(0, 4'000);
        switch (kind) {
        case step_kind::push_transactional:
        case step_kind::push_fast:
        case step_kind::push_async:
        case step_kind::insert: {
            const auto rows = chance_.between(1, kind == step_kind::insert ? 6 : 12);
            std::int64_t slot = drawn_slot();
            for (std::int64_t r = 0; r < rows; ++r) {
                // Rows at one time often: their order is checked.
                if (chance_.chance(40)) slot = drawn_slot();
                const auto k = key_of(client, number, static_cast<std::size_t>(r));
                step.rows.push_back({slot_second(slot), 0, k, k});
            }
            written.push_back(number);
            break;
        }
        case step_kind::update:
        case step_kind::remove: {
            const auto target = chance_.pick(written);
            step.low = key_of(client, target, 0);
            step.high = key_of(client, target + 1, 0);
            step.value = -(client * client_keys + number * step_keys);
            break;
        }
        case step_kind::push_drop:
        case step_kind::push_upsert:
            step.rows = own_rows(client, number, static_cast<std::size_t>(chance_.between(1, 6)));
            for (const auto & row : step.rows) {
                const std::pair time{row.second, row.nanosecond};
                if (kind == step_kind::push_upsert || !planned_own_.contains(time)) planned_own_[time] = row;
            }
            break;
        case step_kind::push_truncate: {
            const auto slot = drawn_slot();
            step.low = slot_second(slot) * 1'000'000'000 + client * lane_ns;
            step.high = step.low + lane_ns;
            for (auto at = planned_own_.begin(); at != planned_own_.end();)
                at = at->first.first == slot_second(slot) && at->first.second >= client * lane_ns &&
                             at->first.second < (client + 1) * lane_ns
                         ? planned_own_.erase(at)
                         : std::next(at);
            const auto rows = chance_.below(own_times_per_slot);
            for (std::uint64_t r = 0; r < rows; ++r) {
                const auto row =
                    own_row(client, slot, static_cast<std::int64_t>(r), key_of(client, number, r));
                step.rows.push_back(row);
                planned_own_[{row.second, row.nanosecond}] = row;
            }
            break;
        }
        case step_kind::import_deduplicated: {
            step.upsert = chance_.chance(50);
            // Rows the plan left at this client's own times, which the file
            // holds again, and rows at new times.
            for (const auto & [time, row] : planned_own_)
                if (time.second / lane_ns == client && chance_.chance(50)) step.rows.push_back(row);
            for (auto row : own_rows(client, number, static_cast<std::size_t>(chance_.between(0, 4)))) {
                if (planned_own_.contains({row.second, row.nanosecond})) continue;
                row.k = row.w = key_of(client, number, 500 + step.rows.size());
                step.rows.push_back(row);
                planned_own_[{row.second, row.nanosecond}] = row;
            }
            if (step.rows.empty()) step.kind = step_kind::copy_rows;
            break;
        }
        default:
            break;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

void round_drawer::draw_changes()
{
    std::int64_t ttl = plan_.table.ttl_s;
    std::vector<std::string> added;
    const auto count = chance_.between(1, 4);
    for (std::int64_t n = 0; n < count; ++n) {
        definition_change change;
        change.pause_ms = static_cast<int>(chance_.between(0, n == 0 ? 15 : 10));
        // A column added before is renamed or dropped as often as a time
        // to live is set; the last change sets one in most rounds.
        const auto roll = chance_.below(100);
        const bool last_without_ttl = n == count - 1 && ttl == plan_.table.ttl_s && chance_.chance(70);
        if (roll < (added.empty() ? 60u : 40u) || last_without_ttl) {
            // Another time to live mostly; at times the one it has, or none.
            change.ttl_s =
                chance_.chance(15) ? ttl : chance_.pick(std::vector<std::int64_t>{day, 7 * day, 30 * day});
            const bool removes = chance_.chance(10) && ttl != 0;
            if (removes) change.ttl_s = 0;
            change.what = removes || change.ttl_s == 0 || chance_.chance(50)
                              ? definition_change::kind::set_ttl_call
                              : definition_change::kind::set_ttl_statement;
            ttl = change.ttl_s;
        } else if (added.empty() || roll < 55) {
            change.what = definition_change::kind::add_column;
            change.column = fmt::format("x{}", n);
            added.push_back(change.column);
        } else if (roll < 78) {
            change.what = definition_change::kind::rename_column;
            change.column = added.back();
            change.renamed = fmt::format("y{}", n);
            added.back() = change.renamed;
        } else {
            change.what = definition_change::kind::drop_column;
            change.column = added.back();
            added.pop_back();
        }
        plan_.changes.push_back(std::move(change));
    }
}

void round_drawer::draw_faults(std::size_t node_count, int call_timeout_ms)
{
    const auto roll = chance_.below(100);
    const std::size_t count = roll < 30 ? 0 : roll < 80 ? 1 : 2;
    std::vector<std::size_t> nodes;
    for (std::size_t n = 0; n < node_count; ++n)
        nodes.push_back(n);
    for (std::size_t f = 0; f < count; ++f) {
        // Two faults: on two nodes apart, or on the one node a reply fault
        // beside a fault of its carried answers.
        auto fault = drawn_move_fault(chance_, nodes[(chance_.below(nodes.size()) + f) % nodes.size()],
                                      call_timeout_ms);
        if (f == 1 && fault.node == plan_.faults.faults.front().node &&
            fault.what == plan_.faults.faults.front().what) {
            if (node_count > 1)
                fault.node = (fault.node + 1) % node_count;
            else
                continue;
        }
        plan_.faults.faults.push_back(fault);
    }
}

bool round_drawer::names_no_suffix_bucket() const
{
    return plan_.table.ttl_s == 0 || std::ranges::any_of(plan_.changes, [](const definition_change & c) {
               return (c.what == definition_change::kind::set_ttl_statement ||
                       c.what == definition_change::kind::set_ttl_call) &&
                      c.ttl_s == 0;
           });
}

void round_drawer::draw_planted()
{
    if (!chance_.chance(40)) return;
    const auto & t = plan_.table;
    const auto start_ms = [&] {
        const auto slot = drawn_slot();
        const auto second = slot_second(slot);
        return second * 1000 - (second * 1000) % t.shard_ms;
    };
    const auto bucket = [&](std::int64_t shard_ms, std::int64_t ttl_s) {
        const std::string suffix =
            ttl_s < 0 ? std::string{} : fmt::format(".shrd.{:018}.ttl.{:018}", shard_ms, ttl_s);
        return fmt::format("..ts.{}.bkt.{:018}{}", t.name, start_ms(), suffix);
    };
    const auto count = chance_.between(1, 3);
    for (std::int64_t n = 0; n < count; ++n) {
        planted_entry entry;
        switch (chance_.below(5)) {
        case 0:
            entry = {planted_entry::kind::blob, bucket(t.shard_ms, 99)};
            break;
        case 1:
            entry = {planted_entry::kind::blob_everywhere, bucket(t.shard_ms, 3 * day + 1)};
            break;
        case 2:
            entry = {planted_entry::kind::blob, bucket(t.shard_ms * 2, t.ttl_s == 0 ? day : t.ttl_s)};
            break;
        case 3:
            // The name a table without a time to live gives its bucket: only
            // where no time to live of the round names it, as a node keeps
            // one entry under a name, and the table's rows could not go there.
            entry = names_no_suffix_bucket()
                        ? planted_entry{planted_entry::kind::blob, bucket(t.shard_ms, 99)}
                        : planted_entry{planted_entry::kind::integer, bucket(t.shard_ms, -1)};
            break;
        default:
            entry = {planted_entry::kind::forged_marker, fmt::format("..ts.{}.bkt.moving", t.name)};
            break;
        }
        // One entry of a name.
        if (std::ranges::none_of(plan_.planted,
                                 [&](const planted_entry & e) { return e.name == entry.name; }))
            plan_.planted.push_back(std::move(entry));
    }
}

round_plan round_drawer::draw(std::size_t node_count, int call_timeout_ms)
{
    draw_table();
    draw_setup();
    for (int client = 1; client <= static_cast<int>(clients_per_round); ++client)
        plan_.clients.push_back(draw_client(client));
    draw_changes();
    draw_faults(node_count, call_timeout_ms);
    draw_planted();
    return std::move(plan_);
}

} // namespace

bool puts_forged_marker(const round_plan & plan)
{
    return std::ranges::any_of(
        plan.planted, [](const planted_entry & e) { return e.what == planted_entry::kind::forged_marker; });
}

round_plan draw_round(std::uint64_t seed, std::uint64_t round, std::size_t node_count, int call_timeout_ms)
{
    auto plan = round_drawer{seed, round}.draw(node_count, call_timeout_ms);
    plan.pushers = draw_pushers(seed, round, plan.table);
    draw_ttl_phase(seed, plan);
    draw_move_end_faults(seed, node_count, plan);
    return plan;
}

std::string change_text(const definition_change & change, const std::string & table)
{
    using enum definition_change::kind;
    switch (change.what) {
    case set_ttl_statement:
        return fmt::format("ALTER TABLE {} SET TTL {}s", table, change.ttl_s);
    case set_ttl_call:
        return fmt::format("yvo_ts_set_ttl({}, {} ms)", table, change.ttl_s * 1000);
    case add_column:
        return fmt::format("ALTER TABLE {} ADD {} INT64", table, change.column);
    case rename_column:
        return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", table, change.column, change.renamed);
    case drop_column:
        return fmt::format("ALTER TABLE {} DROP COLUMN {}", table, change.column);
    }
    return "?";
}

const char * change_name(const definition_change & change) noexcept
{
    using enum definition_change::kind;
    switch (change.what) {
    case set_ttl_statement:
        return "SET TTL (ALTER TABLE)";
    case set_ttl_call:
        return "SET TTL (yvo_ts_set_ttl)";
    case add_column:
        return "ADD COLUMN";
    case rename_column:
        return "RENAME COLUMN";
    case drop_column:
        return "DROP COLUMN";
    }
    return "?";
}

const char * planted_name(const planted_entry & entry) noexcept
{
    using enum planted_entry::kind;
    switch (entry.what) {
    case blob:
        return "a blob";
    case integer:
        return "an integer";
    case blob_everywhere:
        return "a blob on every node";
    case forged_marker:
        return "a forged move marker";
    }
    return "?";
}

std::vector<std::string> plan_lines(const round_plan & plan)
{
    const auto & t = plan.table;
    std::vector<std::string> lines;
    lines.push_back(fmt::format("table {}: shards of {} ms, time to live {} s, {} slots {} s apart from {}",
                                t.name, t.shard_ms, t.ttl_s, t.slots, t.slot_seconds, t.first_second));
    lines.push_back(fmt::format("client 0 (before the others): {}", step_text(plan.setup)));
    for (std::size_t c = 0; c < plan.clients.size(); ++c)
        for (std::size_t s = 0; s < plan.clients[c].size(); ++s)
            lines.push_back(fmt::format("client {}{} step {}: {}", c + 1,
                                        c + 1 == plan.clients.size() ? " (the second process)" : "", s + 1,
                                        step_text(plan.clients[c][s])));
    for (const auto & pusher : plan.pushers)
        for (std::size_t s = 0; s < pusher.steps.size(); ++s)
            lines.push_back(fmt::format("pusher {} step {}{}: {}", pusher.client, s + 1,
                                        s < pusher.after ? "" : " (once the changes answered)",
                                        step_text(pusher.steps[s])));
    for (const auto & change : plan.changes)
        lines.push_back(fmt::format("the changing handle, after {} ms: {}", change.pause_ms,
                                    change_text(change, t.name)));
    for (const auto & entry : plan.planted)
        lines.push_back(
            fmt::format("another user puts {} '{}'",
                        entry.what == planted_entry::kind::integer           ? "an integer"
                        : entry.what == planted_entry::kind::blob_everywhere ? "a blob on every node"
                        : entry.what == planted_entry::kind::forged_marker   ? "a forged move marker"
                                                                             : "a blob",
                        entry.name));
    lines.push_back(fmt::format("faults: {}", plan.faults.text()));
    return lines;
}

std::string bucket_suffix(const round_table & table, std::int64_t ttl_s)
{
    return ttl_s == 0 ? std::string{} : fmt::format(".shrd.{:018}.ttl.{:018}", table.shard_ms, ttl_s);
}

} // namespace yvo::soak

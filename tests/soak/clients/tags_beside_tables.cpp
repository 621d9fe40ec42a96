#include "soak/clients/tags_beside_tables.hpp"

#include "soak/clients/road_calls.hpp"
#include "soak/clients/step_run.hpp"
#include "soak/random.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

namespace yvo::soak {

namespace {

using name_set = std::set<std::string>;
// What the round's tables hold at one moment: per table, nothing when it
// does not exist, else the tags it carries.
using tables_state = std::vector<std::optional<name_set>>;

struct round_names
{
    std::vector<std::string> tables;
    std::vector<std::string> tags;
};

struct tag_change
{
    std::string text;
    // What the tables hold once it is applied.
    tables_state after;
    std::int64_t started_ns = 0;
    std::int64_t ended_ns = 0;
    yvo_error_t code = yvo_e_ok;
    std::string message;
};

enum class read_kind : std::uint8_t
{
    get_tags_statement,
    get_tags_call,
    get_tagged,
    find,
};

struct tag_read
{
    read_kind kind = read_kind::get_tags_call;
    // The table of the two forms of GET TAGS, or the tag.
    std::string name;
    std::int64_t started_ns = 0;
    std::int64_t ended_ns = 0;
    yvo_error_t code = yvo_e_ok;
    name_set names;
};

std::string quoted(const name_set & tags)
{
    std::vector<std::string> out;
    for (const auto & tag : tags)
        out.push_back(fmt::format("'{}'", tag));
    return fmt::format("{}", fmt::join(out, ", "));
}

// Statements valid for the state each meets, so that each should answer 0.
std::vector<tag_change> draw_changes(random_source & chance, const round_names & names)
{
    tables_state state(names.tables.size());
    std::vector<tag_change> out;
    const auto count = chance.between(6, 10);
    for (std::int64_t k = 0; k < count; ++k) {
        const std::size_t t = chance.below(names.tables.size());
        const std::string & table = names.tables[t];
        const std::string & tag = chance.pick(names.tags);
        auto & held = state[t];
        tag_change change;
        const auto roll = chance.below(100);
        if (!held) {
            name_set with;
            for (const auto & one : names.tags)
                if (chance.chance(55)) with.insert(one);
            if (with.empty() && chance.chance(75)) with.insert(tag);
            change.text =
                fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h{}", table,
                            with.empty() ? std::string{} : fmt::format(" WITH TAGS = [{}]", quoted(with)));
            held = std::move(with);
        } else if (roll < 30) {
            change.text = fmt::format("DROP TABLE {}", table);
            held.reset();
        } else if (roll < 45 &&
                   std::ranges::all_of(state, [](const auto & one) { return one.has_value(); })) {
            // Both tables in one statement: whole or not at all.
            change.text = fmt::format("ATTACH TAGS '{}' TO {}", tag, fmt::join(names.tables, ", "));
            for (auto & one : state)
                one->insert(tag);
        } else if (roll < 70) {
            change.text = fmt::format("ATTACH TAGS '{}' TO {}", tag, table);
            held->insert(tag);
        } else {
            change.text = fmt::format("DETACH TAGS '{}' FROM {}", tag, table);
            held->erase(tag);
        }
        change.after = state;
        out.push_back(std::move(change));
    }
    return out;
}

name_set listed_names(yvo_handle_t handle, const char ** names, std::size_t count)
{
    name_set out;
    for (std::size_t k = 0; k < count; ++k)
        out.emplace(names[k]);
    if (names != nullptr) yvo_release(handle, names);
    return out;
}

void run_read(yvo_handle_t handle, tag_read & read)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    read.started_ns = steady_ns();
    switch (read.kind) {
    case read_kind::get_tags_statement: {
        yvo_query_result_t * result = nullptr;
        read.code = yvo_query(handle, fmt::format("GET TAGS FROM {}", read.name).c_str(), &result);
        if (read.code == yvo_e_ok && result != nullptr)
            for (std::size_t r = 0; r < result->row_count; ++r)
                if (result->column_count > 0 && result->rows[r][0].type == yvo_query_result_string)
                    read.names.emplace(reinterpret_cast<const char *>(result->rows[r][0].payload[0]),
                                       static_cast<std::size_t>(result->rows[r][0].payload[1]));
        if (result != nullptr) yvo_release(handle, result);
        break;
    }
    case read_kind::get_tags_call:
        read.code = yvo_get_tags(handle, read.name.c_str(), &names, &count);
        read.names = listed_names(handle, names, count);
        break;
    case read_kind::get_tagged:
        read.code = yvo_get_tagged(handle, read.name.c_str(), &names, &count);
        read.names = listed_names(handle, names, count);
        break;
    case read_kind::find:
        read.code = yvo_query_find(handle, fmt::format("FIND(tag='{}')", read.name).c_str(), &names, &count);
        read.names = listed_names(handle, names, count);
        // Nothing found is FIND's "not found".
        if (read.code == yvo_e_alias_not_found && read.names.empty()) read.code = yvo_e_ok;
        break;
    }
    read.ended_ns = steady_ns();
}

const char * read_name(read_kind kind) noexcept
{
    switch (kind) {
    case read_kind::get_tags_statement:
        return "GET TAGS FROM";
    case read_kind::get_tags_call:
        return "yvo_get_tags";
    case read_kind::get_tagged:
        return "yvo_get_tagged";
    case read_kind::find:
        return "FIND(tag=...) of";
    }
    return "?";
}

bool lists_tables(read_kind kind) noexcept
{
    return kind == read_kind::get_tagged || kind == read_kind::find;
}

// Whether a read of one table's tags gives what `state` holds.
bool reads_as(const tag_read & read, const tables_state & state, const round_names & names)
{
    const auto t = std::ranges::find(names.tables, read.name) - names.tables.begin();
    const auto & held = state.at(static_cast<std::size_t>(t));
    if (!held) return read.code == yvo_e_alias_not_found;
    return read.code == yvo_e_ok && read.names == *held;
}

// Whether a listing of the tables a tag marks, beside the states from
// `first` to `last` applied (`state_after`), lists each table as it was at
// one of them. The links of several tables live on the nodes that keep
// each, which a listing reads one after another and a statement's commit
// reaches one after another: each table is judged by itself.
template <typename States>
bool lists_as(const tag_read & read, std::size_t first, std::size_t last, const States & state_after,
              const round_names & names)
{
    if (read.code != yvo_e_ok) return false;
    for (const auto & listed : read.names)
        if (std::ranges::find(names.tables, listed) == names.tables.end()) return false;
    for (std::size_t t = 0; t < names.tables.size(); ++t) {
        const bool listed = read.names.contains(names.tables[t]);
        bool seen = false;
        for (std::size_t applied = first; applied <= last && !seen; ++applied) {
            const tables_state state = state_after(applied);
            seen = (state[t] && state[t]->contains(read.name)) == listed;
        }
        if (!seen) return false;
    }
    return true;
}

std::string state_text(const tables_state & state, const round_names & names)
{
    std::vector<std::string> parts;
    for (std::size_t t = 0; t < names.tables.size(); ++t)
        parts.push_back(state[t] ? fmt::format("{} [{}]", names.tables[t], fmt::join(*state[t], ", "))
                                 : fmt::format("{} absent", names.tables[t]));
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::string ms_since(std::int64_t ns, std::int64_t origin)
{
    return fmt::format("{:.1f} ms", static_cast<double>(ns - origin) / 1e6);
}

} // namespace

std::vector<std::string> run_tags_beside_tables(yvo_handle_t writer, yvo_handle_t reader, std::uint64_t seed,
                                                std::uint64_t round, const std::string & stem)
{
    random_source chance{seed ^ (round * 0x9E3779B97F4A7C15ull) ^ 0x7467ull};
    const round_names names{{stem + "_g0", stem + "_g1"}, {stem + "_ta", stem + "_tb"}};
    auto changes = draw_changes(chance, names);
    std::atomic<bool> done{false};
    std::thread writing{[&] {
        for (auto & change : changes) {
            change.started_ns = steady_ns();
            change.code = run_text(writer, change.text);
            change.ended_ns = steady_ns();
            change.message = last_message(writer, change.code);
        }
        done = true;
    }};
    std::vector<tag_read> reads;
    random_source reading{chance.next()};
    const auto draw_read = [&] {
        tag_read read;
        read.kind = static_cast<read_kind>(reading.below(4));
        read.name = lists_tables(read.kind) ? reading.pick(names.tags) : reading.pick(names.tables);
        return read;
    };
    while (!done) {
        reads.push_back(draw_read());
        run_read(reader, reads.back());
    }
    writing.join();
    // And once every statement answered, each read of each name.
    for (const auto kind :
         {read_kind::get_tags_statement, read_kind::get_tags_call, read_kind::get_tagged, read_kind::find})
        for (const auto & name : lists_tables(kind) ? names.tags : names.tables) {
            tag_read read;
            read.kind = kind;
            read.name = name;
            run_read(reader, read);
            reads.push_back(std::move(read));
        }

    std::vector<std::string> findings;
    const std::int64_t origin = changes.empty() ? 0 : changes.front().started_ns;
    // What the statements answered, for every finding.
    std::vector<std::string> history;
    for (const auto & change : changes)
        history.push_back(fmt::format("    {} .. {}: {} -> 0x{:08X} {}", ms_since(change.started_ns, origin),
                                      ms_since(change.ended_ns, origin), change.text, change.code,
                                      change.message));
    // The states a read may meet past a statement that did not answer 0 are
    // not known: only those before it are judged.
    std::size_t known = changes.size();
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (changes[i].code != yvo_e_ok) {
            findings.push_back(fmt::format("[{}] {} answered 0x{:08X} \"{}\" with no fault set",
                                           tags_beside_tables_check, changes[i].text, changes[i].code,
                                           changes[i].message));
            known = i;
            break;
        }
    const auto state_after = [&](std::size_t applied) {
        return applied == 0 ? tables_state(names.tables.size()) : changes[applied - 1].after;
    };
    for (const auto & read : reads) {
        // The statements that ended before the read began, and those that
        // began before it ended.
        const auto ended_before = static_cast<std::size_t>(std::ranges::count_if(
            changes, [&](const tag_change & change) { return change.ended_ns < read.started_ns; }));
        const auto begun_before = static_cast<std::size_t>(std::ranges::count_if(
            changes, [&](const tag_change & change) { return change.started_ns < read.ended_ns; }));
        if (begun_before > known) continue;
        bool matched =
            lists_tables(read.kind) && lists_as(read, ended_before, begun_before, state_after, names);
        std::vector<std::string> could;
        for (std::size_t applied = ended_before; applied <= begun_before && !matched; ++applied) {
            matched = !lists_tables(read.kind) && reads_as(read, state_after(applied), names);
            could.push_back(state_text(state_after(applied), names));
        }
        if (matched) continue;
        findings.push_back(fmt::format(
            "[{}] {} {} ({} .. {}) answered 0x{:08X} [{}]; the tables held, in turn while it ran: {}\n"
            "  the statements beside it:\n{}",
            tags_beside_tables_check, read_name(read.kind), read.name, ms_since(read.started_ns, origin),
            ms_since(read.ended_ns, origin), read.code, fmt::join(read.names, ", "),
            fmt::join(could, "; then "), fmt::join(history, "\n")));
        break;
    }
    return findings;
}

} // namespace yvo::soak

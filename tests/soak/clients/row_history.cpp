#include "soak/clients/row_history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace yvo::soak {

namespace {

constexpr std::size_t differences_shown = 24;

bool row_before(const step_row & a, const step_row & b)
{
    return std::tie(a.k, a.w, a.second, a.nanosecond) < std::tie(b.k, b.w, b.second, b.nanosecond);
}

key_content sorted_content(key_content rows)
{
    std::sort(rows.begin(), rows.end(), row_before);
    return rows;
}

std::string content_text(const key_content & rows)
{
    if (rows.empty()) return "no row";
    std::string out;
    for (const auto & row : rows)
        out += fmt::format("{}(k {}, w {} at {}.{:09})", out.empty() ? "" : " and ", row.k, row.w, row.second,
                           row.nanosecond);
    return out;
}

std::string contents_text(const std::set<key_content> & contents)
{
    std::string out;
    for (const auto & content : contents)
        out += (out.empty() ? "" : " or ") + content_text(content);
    return out;
}

std::int64_t time_ns(const step_row & row)
{
    return row.second * 1'000'000'000 + row.nanosecond;
}

} // namespace

std::vector<row_history::entry> & row_history::history_of(const step_row & row)
{
    if (in_own_region(row)) return own_[{row.second, row.nanosecond}];
    return shared_[row.k];
}

void row_history::change(std::vector<entry> & history, std::int64_t started, std::int64_t ended,
                         outcome claimed, const auto & apply)
{
    if (claimed == outcome::not_applied) return;
    const std::set<key_content> before =
        history.empty() ? std::set<key_content>{key_content{}} : history.back().after;
    entry next{started, ended, {}};
    for (const auto & content : before) {
        next.after.insert(sorted_content(apply(content)));
        if (claimed == outcome::unknown) next.after.insert(content);
    }
    history.push_back(std::move(next));
}

void row_history::record(int client, int step, const client_step & what, std::int64_t started,
                         std::int64_t ended, outcome claimed)
{
    const auto add = [](const step_row & row) {
        return [row](const key_content &) { return key_content{row}; };
    };
    switch (what.kind) {
    case step_kind::push_transactional:
    case step_kind::push_fast:
    case step_kind::push_async:
    case step_kind::insert:
    case step_kind::import_plain:
    case step_kind::push_async_client:
        for (std::size_t place = 0; place < what.rows.size(); ++place) {
            const auto & row = what.rows[place];
            pushes_[row.k] = {client, step, place, started, ended};
            times_[row.k] = {row.second, row.nanosecond};
            change(history_of(row), started, ended, claimed, add(row));
        }
        return;
    case step_kind::update:
    case step_kind::remove:
        for (auto at = shared_.lower_bound(what.low); at != shared_.end() && at->first < what.high; ++at)
            change(at->second, started, ended, claimed, [&](const key_content & content) {
                if (what.kind == step_kind::remove) return key_content{};
                key_content changed = content;
                for (auto & row : changed)
                    row.w = what.value;
                return changed;
            });
        return;
    case step_kind::push_drop:
        for (const auto & row : what.rows)
            change(history_of(row), started, ended, claimed,
                   [&](const key_content & content) { return content.empty() ? key_content{row} : content; });
        return;
    case step_kind::push_upsert:
        for (const auto & row : what.rows)
            change(history_of(row), started, ended, claimed, [&](const key_content & content) {
                // The row stored first (the smallest k: k grows with the
                // steps) is the one a read gives first, which it replaces.
                key_content changed = content;
                if (changed.empty())
                    changed.push_back(row);
                else
                    changed.front() = row;
                return changed;
            });
        return;
    case step_kind::push_truncate: {
        std::map<own_time, step_row> given;
        for (const auto & row : what.rows)
            given[{row.second, row.nanosecond}] = row;
        for (auto & [time, history] : own_) {
            const std::int64_t at = time.first * 1'000'000'000 + time.second;
            if (at < what.low || at >= what.high || given.contains(time)) continue;
            change(history, started, ended, claimed, [](const key_content &) { return key_content{}; });
        }
        for (const auto & [time, row] : given)
            change(history_of(row), started, ended, claimed, add(row));
        return;
    }
    case step_kind::import_deduplicated:
        for (const auto & row : what.rows)
            change(history_of(row), started, ended, claimed, [&](const key_content & content) {
                key_content changed = content;
                if (std::ranges::find(changed, row) == changed.end()) changed.push_back(row);
                return changed;
            });
        return;
    default:
        return;
    }
}

std::set<key_content> row_history::allowed(const std::vector<entry> & history, std::int64_t started,
                                           std::int64_t ended) const
{
    std::size_t first = 0;
    std::set<key_content> out{key_content{}};
    for (std::size_t i = 0; i < history.size(); ++i)
        if (history[i].ended < started) {
            first = i;
            out = history[i].after;
        }
    for (std::size_t i = first; i < history.size(); ++i)
        if (history[i].started < ended && !(history[i].ended < started))
            out.insert(history[i].after.begin(), history[i].after.end());
    return out;
}

std::vector<std::string> row_history::differences(const std::vector<step_row> & rows, std::int64_t started,
                                                  std::int64_t ended, bool whole) const
{
    std::map<std::int64_t, key_content> shared_read;
    std::map<own_time, key_content> own_read;
    for (const auto & row : rows) {
        if (in_own_region(row))
            own_read[{row.second, row.nanosecond}].push_back(row);
        else
            shared_read[row.k].push_back(row);
    }
    std::vector<std::string> out;
    const auto note = [&](std::string line) {
        if (out.size() < differences_shown) out.push_back(std::move(line));
    };
    const auto pushed_by = [&](std::int64_t k) {
        const auto found = pushes_.find(k);
        return found == pushes_.end()
                   ? std::string{"no step"}
                   : fmt::format("step {} of client {}", found->second.step, found->second.client);
    };
    // Each key the model holds, and each row handed out at a key it does
    // not hold.
    const auto compare = [&](const auto & histories, const auto & read, const auto & key_text,
                             const auto & unwritten_text) {
        for (const auto & [key, history] : histories) {
            const auto found = read.find(key);
            const key_content content = found == read.end() ? key_content{} : sorted_content(found->second);
            if (content.empty() && !whole) continue;
            const auto may = allowed(history, started, ended);
            if (!may.contains(content))
                note(fmt::format("{}: read {}; it may hold {}", key_text(key), content_text(content),
                                 contents_text(may)));
        }
        for (const auto & [key, content] : read)
            if (!histories.contains(key))
                note(fmt::format("{}: read {}, {}", key_text(key), content_text(content),
                                 unwritten_text(key)));
    };
    compare(
        shared_, shared_read,
        [&](std::int64_t k) { return fmt::format("k {} (written by {})", k, pushed_by(k)); },
        [](std::int64_t) { return std::string{"which its answer said was not written"}; });
    compare(
        own_, own_read,
        [](const own_time & time) { return fmt::format("own time {}.{:09}", time.first, time.second); },
        [](const own_time &) { return std::string{"which no answer says was written"}; });
    return out;
}

std::vector<std::string> row_history::order_differences(const std::vector<step_row> & rows) const
{
    std::vector<std::string> out;
    // The shared rows of each time, in the order read.
    std::map<std::int64_t, std::vector<const step_row *>> by_time;
    for (const auto & row : rows)
        if (!in_own_region(row) && pushes_.contains(row.k)) by_time[time_ns(row)].push_back(&row);
    for (const auto & [time, group] : by_time)
        for (std::size_t i = 0; i < group.size(); ++i)
            for (std::size_t j = i + 1; j < group.size(); ++j) {
                const auto & first = pushes_.at(group[i]->k);
                const auto & second = pushes_.at(group[j]->k);
                const bool same_call = first.client == second.client && first.step == second.step;
                const bool against = same_call ? second.place < first.place : second.ended < first.started;
                if (!against || out.size() >= differences_shown) continue;
                out.push_back(fmt::format("at {}.{:09}: k {} (step {} of client {}, row {}) came before k {} "
                                          "(step {} of client {}, "
                                          "row {}), which was pushed {}",
                                          time / 1'000'000'000, time % 1'000'000'000, group[i]->k, first.step,
                                          first.client, first.place, group[j]->k, second.step, second.client,
                                          second.place,
                                          same_call ? "before it in the same call"
                                                    : "by a call that ended before the other began"));
            }
    return out;
}

} // namespace yvo::soak

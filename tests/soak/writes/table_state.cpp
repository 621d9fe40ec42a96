#include "soak/writes/table_state.hpp"

#include <algorithm>
#include <optional>

namespace yvo::soak::writes {

int table_state::index_of(const std::string & name) const
{
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].name == name) return static_cast<int>(c);
    return -1;
}

const cell & table_state::value_in(const row & r, const std::string & name) const
{
    return r.cells.at(static_cast<std::size_t>(index_of(name)));
}

namespace {

bool duplicates(const row & a, const row & b, const std::vector<int> & compared)
{
    if (compared.empty()) return same_row(a, b);
    for (const int c : compared) {
        if (c == time_column
                ? a.second != b.second
                : !same_cell(a.cells[static_cast<std::size_t>(c)], b.cells[static_cast<std::size_t>(c)]))
            return false;
    }
    return true;
}

} // namespace

void table_state::push(const std::vector<row> & given, deduplication mode, const std::vector<int> & compared)
{
    auto pushed = given;
    std::ranges::stable_sort(pushed, {}, &row::second);
    for (const auto & r : pushed) {
        if (mode == deduplication::disabled) {
            rows.push_back(r);
            continue;
        }
        // The earliest row there that the pushed one duplicates, and
        // whether another matching row shares its time.
        std::optional<std::size_t> earliest;
        bool order_unknown = false;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (shard_of(rows[k].second) != shard_of(r.second) || !duplicates(rows[k], r, compared)) continue;
            if (!earliest || rows[k].second < rows[*earliest].second) {
                earliest = k;
                order_unknown = false;
            } else if (rows[k].second == rows[*earliest].second) {
                order_unknown = order_unknown || rows[k].placed_elsewhere || rows[*earliest].placed_elsewhere;
            }
        }
        if (!earliest) {
            rows.push_back(r);
            continue;
        }
        if (mode == deduplication::drop || compared.empty()) continue;
        unsettled = unsettled || order_unknown;
        auto & there = rows[*earliest];
        const bool elsewhere = there.placed_elsewhere || there.second != r.second;
        there = r;
        there.placed_elsewhere = elsewhere;
    }
}

void table_state::truncate(const std::vector<second_range> & ranges, const std::vector<row> & pushed)
{
    std::erase_if(rows, [&](const row & r) {
        return std::ranges::any_of(ranges, [&](const second_range & range) { return range.holds(r.second); });
    });
    rows.insert(rows.end(), pushed.begin(), pushed.end());
}

void table_state::remove(const std::optional<second_range> & range, const std::optional<condition> & where)
{
    std::erase_if(rows, [&](const row & r) {
        if (range && !range->holds(r.second)) return false;
        if (!where) return true;
        return evaluate(*where, [&](const std::string & name) -> const cell & {
                   return value_in(r, name);
               }) == truth::yes;
    });
}

void table_state::remove_duplicates(const std::optional<second_range> & range,
                                    const std::vector<int> & compared)
{
    std::vector<row> kept;
    for (const auto & r : rows) {
        const auto first = std::ranges::find_if(kept, [&](const row & before) {
            return (!range || range->holds(before.second)) && before.second == r.second &&
                   duplicates(before, r, compared);
        });
        const bool repeats = (!range || range->holds(r.second)) && first != kept.end();
        if (!repeats) {
            kept.push_back(r);
            continue;
        }
        // Which of the two was stored first, an upsert's may not tell.
        unsettled = unsettled || r.placed_elsewhere || first->placed_elsewhere;
    }
    rows = std::move(kept);
}

void table_state::update(const std::optional<second_range> & range, const std::optional<condition> & where,
                         const std::vector<assignment> & sets)
{
    for (auto & r : rows) {
        if (range && !range->holds(r.second)) continue;
        if (where && evaluate(*where, [&](const std::string & name) -> const cell & {
                         return value_in(r, name);
                     }) != truth::yes)
            continue;
        // Every value reads the row as it was before the statement.
        const row before = r;
        for (const auto & a : sets) {
            const auto c = static_cast<std::size_t>(index_of(a.column));
            const auto read = static_cast<std::size_t>(index_of(a.read_column()));
            r.cells[c] = assigned(a, before.cells[read], columns[c].kind);
        }
    }
}

void table_state::add_column(const column & added)
{
    columns.push_back(added);
    for (auto & r : rows)
        r.cells.emplace_back();
}

void table_state::rename_column(const std::string & from, const std::string & to)
{
    columns[static_cast<std::size_t>(index_of(from))].name = to;
}

void table_state::drop_column(const std::string & name)
{
    const auto c = static_cast<std::size_t>(index_of(name));
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(c));
    for (auto & r : rows)
        r.cells.erase(r.cells.begin() + static_cast<std::ptrdiff_t>(c));
}

} // namespace yvo::soak::writes

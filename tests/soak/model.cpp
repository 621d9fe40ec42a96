#include "soak/model.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::soak {

const char * outcome_text(outcome claimed)
{
    switch (claimed) {
    case outcome::applied:
        return "applied once";
    case outcome::not_applied:
        return "not applied";
    case outcome::unknown:
        return "applied once or not at all";
    }
    return "?";
}

namespace {

const char * presence_text(presence state)
{
    switch (state) {
    case presence::present:
        return "present";
    case presence::absent:
        return "absent";
    case presence::maybe:
        return "present or absent";
    }
    return "?";
}

std::string values_text(const std::set<std::int64_t> & values)
{
    std::string text;
    for (const auto v : values)
        text += (text.empty() ? "" : " or ") + std::to_string(v);
    return text.empty() ? "none" : text;
}

// The state after a change that applies `applied` to a row in `before`.
presence changed(presence before, presence applied, outcome claimed)
{
    if (claimed == outcome::not_applied) return before;
    if (claimed == outcome::applied && before != presence::maybe) return applied;
    return before == applied ? before : presence::maybe;
}

} // namespace

void table_model::add_rows(const std::string & name,
                           const std::vector<std::pair<std::int64_t, model_row>> & rows, outcome claimed)
{
    auto & table = tables_[name];
    // Rows answered as written prove the table stands, whatever an earlier
    // answer left open: a rollback that comes later must leave it.
    if (claimed == outcome::applied && !rows.empty()) table.existence = presence::present;
    for (const auto & [id, row] : rows) {
        model_row added = row;
        if (claimed == outcome::not_applied)
            added.state = presence::absent;
        else if (claimed == outcome::unknown && added.state == presence::present)
            added.state = presence::maybe;
        table.rows[id] = std::move(added);
    }
}

void table_model::update_rows(const std::string & name, second_range range, std::int64_t delta,
                              outcome claimed)
{
    if (claimed == outcome::not_applied) return;
    for (auto & [id, row] : tables_[name].rows) {
        if (row.state == presence::absent || !range.holds(row.second)) continue;
        std::set<std::int64_t> after;
        for (const auto v : row.u)
            after.insert(v + delta);
        // A row that may be absent now may arrive after the update (a node
        // that resumes carries out what it held): it may keep its values.
        if (claimed == outcome::unknown || row.state == presence::maybe)
            after.insert(row.u.begin(), row.u.end());
        row.u = std::move(after);
    }
}

void table_model::remove_rows(const std::string & name, second_range range, outcome claimed)
{
    for (auto & [id, row] : tables_[name].rows)
        if (range.holds(row.second)) row.state = changed(row.state, presence::absent, claimed);
}

void table_model::create_table(const std::string & name, outcome claimed)
{
    auto & table = tables_[name];
    if (claimed == outcome::applied) {
        table = model_table{};
        table.existence = presence::present;
    } else if (claimed == outcome::unknown) {
        table.existence = changed(table.existence, presence::present, claimed);
        // Made again or not: its time to live is not followed.
        table.ttls.clear();
    }
}

void table_model::set_ttl(const std::string & name, std::int64_t seconds, bool set, outcome claimed)
{
    auto & table = tables_[name];
    if (set)
        table.ttls = {seconds};
    else if (claimed == outcome::unknown && !table.ttls.empty())
        table.ttls.insert(seconds);
}

void table_model::drop_table(const std::string & name, outcome claimed)
{
    auto & table = tables_[name];
    if (claimed == outcome::applied)
        table = model_table{};
    else
        table.existence = changed(table.existence, presence::absent, claimed);
    // The buckets go before the table's entry, on every node at once: a
    // drop whose outcome is unknown may have erased the rows of some nodes
    // and kept the table, as its answer says.
    if (claimed == outcome::unknown) {
        for (auto & [id, row] : table.rows)
            row.state = changed(row.state, presence::absent, claimed);
        table.ttls.clear();
    }
    if (claimed != outcome::not_applied)
        std::erase_if(grants_, [&](const auto & g) { return g.first.first == name; });
}

void table_model::add_column(const std::string & name, const std::string & column, outcome claimed)
{
    auto & state = tables_[name].added_columns.try_emplace(column, presence::absent).first->second;
    state = changed(state, presence::present, claimed);
}

void table_model::drop_column(const std::string & name, const std::string & column, outcome claimed)
{
    auto & state = tables_[name].added_columns.try_emplace(column, presence::absent).first->second;
    state = changed(state, presence::absent, claimed);
}

void table_model::rename_column(const std::string & name, const std::string & from, const std::string & to,
                                outcome claimed)
{
    drop_column(name, from, claimed);
    add_column(name, to, claimed);
}

void table_model::create_table_with_tags(const std::string & name, outcome claimed,
                                         const std::set<std::string> & tags,
                                         const std::set<std::string> & named_missing)
{
    const bool existed = tables_[name].existence != presence::absent;
    create_table(name, claimed);
    // A table that stood before keeps what it carried: the statement found it.
    if (claimed == outcome::not_applied || (existed && claimed != outcome::applied)) return;
    auto & table = tables_[name];
    table.tags = tags;
    table.tags_named_missing = named_missing;
}

void table_model::set_user(const std::string & name, bool made, outcome claimed)
{
    auto & state = users_.try_emplace(name, presence::absent).first->second;
    state = changed(state, made ? presence::present : presence::absent, claimed);
    if (!made && claimed != outcome::not_applied)
        std::erase_if(grants_, [&](const auto & g) { return g.first.second == name; });
}

void table_model::set_grant(const std::string & table, const std::string & user, bool granted,
                            outcome claimed)
{
    const auto found = grants_.find({table, user});
    // Unknown before: a GRANT or REVOKE that may not have been made leaves it
    // unknown.
    const presence before = found == grants_.end() ? presence::maybe : found->second;
    const presence asked = granted ? presence::present : presence::absent;
    // A change of privileges sets them, whatever they were.
    grants_[{table, user}] = claimed == outcome::applied       ? asked
                             : claimed == outcome::not_applied ? before
                             : before == asked                 ? before
                                                               : presence::maybe;
}

std::vector<std::string> table_model::differences(const std::string & name, const seen_table & seen,
                                                  bool whole) const
{
    std::vector<std::string> out;
    const auto found = tables_.find(name);
    const model_table empty{};
    const model_table & table = found == tables_.end() ? empty : found->second;
    if (seen.exists && table.existence == presence::absent)
        out.push_back(fmt::format("table {}: exists, the model has it absent", name));
    if (!seen.exists) {
        if (whole && table.existence == presence::present)
            out.push_back(fmt::format("table {}: missing, the model has it present", name));
        return out;
    }
    for (const auto & [column, state] : table.added_columns) {
        if (!seen.columns_listed) break;
        const bool listed = std::ranges::find(seen.added_columns, column) != seen.added_columns.end();
        if (listed && state == presence::absent)
            out.push_back(fmt::format("table {}: lists column {}, which the model has absent", name, column));
        if (!listed && state == presence::present && whole)
            out.push_back(
                fmt::format("table {}: lacks column {}, which the model has present", name, column));
    }
    for (const auto & column : seen.added_columns)
        if (!table.added_columns.contains(column))
            out.push_back(fmt::format("table {}: lists column {}, which no operation added", name, column));

    std::map<std::int64_t, std::vector<const seen_row *>> by_id;
    for (const auto & row : seen.rows)
        by_id[row.id].push_back(&row);
    for (const auto & [id, rows] : by_id) {
        const auto model = table.rows.find(id);
        const auto & first = *rows.front();
        if (model == table.rows.end()) {
            out.push_back(
                fmt::format("table {}: row {} (operation {}, second {}) read {} times; no operation "
                            "the model holds wrote it",
                            name, id, writer_of(id), first.second, rows.size()));
            continue;
        }
        const auto & row = model->second;
        if (rows.size() > 1)
            out.push_back(fmt::format("table {}: row {} (operation {}) read {} times: doubled", name, id,
                                      writer_of(id), rows.size()));
        if (row.state == presence::absent)
            out.push_back(fmt::format("table {}: row {} (operation {}) is present; the model has it absent",
                                      name, id, writer_of(id)));
        for (const auto * r : rows) {
            if (r->second != row.second)
                out.push_back(fmt::format("table {}: row {} (operation {}) at second {}, the model has {}",
                                          name, id, writer_of(id), r->second, row.second));
            if (!row.u.contains(r->u))
                out.push_back(fmt::format("table {}: row {} (operation {}) holds u = {}, the model has {}",
                                          name, id, writer_of(id), r->u, values_text(row.u)));
        }
    }
    if (whole)
        for (const auto & [id, row] : table.rows)
            if (row.state == presence::present && !by_id.contains(id))
                out.push_back(fmt::format(
                    "table {}: row {} (operation {}, second {}) is missing; the model has "
                    "it {} with u = {}",
                    name, id, writer_of(id), row.second, presence_text(row.state), values_text(row.u)));
    return out;
}

void table_model::settle(const std::string & name, const seen_table & seen)
{
    auto & table = tables_[name];
    if (!seen.exists) {
        table = model_table{};
        return;
    }
    table.existence = presence::present;
    for (auto & [column, state] : table.added_columns)
        state = std::ranges::find(seen.added_columns, column) != seen.added_columns.end() ? presence::present
                                                                                          : presence::absent;
    std::erase_if(table.added_columns, [](const auto & c) { return c.second == presence::absent; });
    std::map<std::int64_t, std::int64_t> seen_u;
    for (const auto & row : seen.rows)
        seen_u[row.id] = row.u;
    std::erase_if(table.rows, [&](const auto & r) { return !seen_u.contains(r.first); });
    for (auto & [id, row] : table.rows) {
        row.state = presence::present;
        row.u = {seen_u.at(id)};
    }
}

void table_model::settle_users(const std::set<std::string> & registered,
                               const std::set<std::string> & everywhere)
{
    for (auto & [name, state] : users_)
        state = everywhere.contains(name)   ? presence::present
                : registered.contains(name) ? presence::maybe
                                            : presence::absent;
    std::erase_if(users_, [](const auto & u) { return u.second == presence::absent; });
}

} // namespace yvo::soak

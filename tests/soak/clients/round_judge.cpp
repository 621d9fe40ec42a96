#include "soak/clients/round_judge.hpp"

#include "soak/clients/row_history.hpp"

#include "errors/error_string.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

namespace yvo::soak {

namespace {

constexpr const char * reads_beside_moves = "reads-beside-moves";
constexpr const char * rows_after_moves = "rows-after-moves";
constexpr const char * order_beside_moves = "order-beside-moves";
constexpr const char * refusals_beside_moves = "refusals-beside-moves";
constexpr const char * buckets_after_moves = "buckets-after-moves";
constexpr const char * forged_markers = "forged-markers";
constexpr const char * stopped_moves = "stopped-moves";
constexpr const char * local_reads_beside_pushes = "local-reads-beside-pushes";
constexpr const char * reads_beside_column_changes = "reads-beside-column-changes";

// The lease of a move marker (client/tables/ttl_move_marker.hpp): a call
// that meets the marker of a client that stopped may wait for it.
constexpr std::int64_t marker_lease_ms = 30'000;

bool is_set_ttl(const definition_change & change)
{
    return change.what == definition_change::kind::set_ttl_statement ||
           change.what == definition_change::kind::set_ttl_call;
}

// What a write's answer claims: a success was applied once, a failure
// nothing, but for the writes without a transaction (a fast or an
// asynchronous push, IMPORT, which pushes fast), which may have written
// part; a partial failure once or not at all.
outcome claimed_by_step(const client_step & step, yvo_error_t code)
{
    if (code == yvo_e_ok) return outcome::applied;
    const bool without_transaction = step.kind == step_kind::push_fast || step.kind == step_kind::push_async ||
                                     step.kind == step_kind::import_deduplicated;
    if (code == yvo_e_partial_failure || code == yvo_e_transaction_partial_failure || without_transaction)
        return outcome::unknown;
    return outcome::not_applied;
}

// Whether a refusal's message names a change of the table's definition,
// or a move of its rows, rather than only its code.
bool names_the_change(const step_answer & answer)
{
    for (const char * word : {"time to live", "definition", "column", "moving", "moved"})
        if (answer.message.find(word) != std::string::npos) return true;
    return false;
}

std::string answer_text(const step_answer & answer)
{
    return fmt::format("0x{:08X} \"{}\" after {} ms", answer.code,
                       answer.message.empty() ? client::error_string(answer.code) : answer.message,
                       (answer.ended_ns - answer.started_ns) / 1'000'000);
}

bool time_ordered(const std::vector<step_row> & rows)
{
    return std::ranges::is_sorted(rows, [](const step_row & a, const step_row & b) {
        return std::pair{a.second, a.nanosecond} < std::pair{b.second, b.nanosecond};
    });
}

class judge
{
  public:
    judge(const round_plan & plan, const round_answers & answers, const std::vector<std::string> & unchecked,
          int call_timeout_ms)
        : plan_{plan}, answers_{answers}, unchecked_{unchecked}
    {
        const int wait = std::max(1'000, call_timeout_ms);
        bound_ms_ = call_timeout_ms * 8 + 3 * (wait + call_timeout_ms) + marker_lease_ms + 5'000;
        faulted_ = !plan.faults.faults.empty();
        forged_ = std::ranges::any_of(plan.planted, [](const planted_entry & e) {
            return e.what == planted_entry::kind::forged_marker;
        });
    }

    judged_round run();

  private:
    bool checked(const char * name) const
    {
        return std::ranges::find(unchecked_, name) == unchecked_.end();
    }
    void note(std::string line) { out_.differences.push_back(std::move(line)); }
    void follow_ttls();
    void record_writes();
    void judge_read(const std::string & who, std::size_t client, const client_step & step,
                    const step_answer & answer);
    // Whether another client's push without a transaction ran beside it.
    bool beside_pushes_without_transaction(std::size_t client, const step_answer & answer) const;
    // The check that judges a read's rows: none for one that ended before
    // any move began.
    const char * rows_check(const step_answer & answer) const;
    void judge_steps();
    void judge_changes();
    void judge_read_back();
    bool beside_move(const step_answer & answer) const;
    void within_bound(const std::string & who, const step_answer & answer);

    const round_plan & plan_;
    const round_answers & answers_;
    const std::vector<std::string> & unchecked_;
    std::int64_t bound_ms_ = 0;
    bool faulted_ = false;
    bool forged_ = false;
    row_history model_;
    std::set<std::int64_t> ttls_;
    // The calls of the changes that may have moved rows.
    std::vector<const step_answer *> moves_;
    judged_round out_;
};

void judge::follow_ttls()
{
    ttls_ = {plan_.table.ttl_s};
    for (const auto & [change, answer] : answers_.changes) {
        if (!is_set_ttl(change)) continue;
        if (ttls_ != std::set<std::int64_t>{change.ttl_s}) {
            out_.moved = true;
            moves_.push_back(&answer);
        }
        if (answer.code == yvo_e_ok ||
            (answer.code == yvo_e_partial_failure && answer.message.find(" is set to ") != std::string::npos))
            ttls_ = {change.ttl_s};
        else if (answer.code == yvo_e_partial_failure || answer.code == yvo_e_transaction_partial_failure)
            ttls_.insert(change.ttl_s);
    }
}

void judge::record_writes()
{
    model_.record(0, 0, plan_.setup, answers_.setup.started_ns, answers_.setup.ended_ns, outcome::applied);
    for (std::size_t c = 0; c < plan_.clients.size(); ++c)
        for (std::size_t s = 0; s < plan_.clients[c].size() && s < answers_.clients.at(c).size(); ++s) {
            const auto & step = plan_.clients[c][s];
            const auto & answer = answers_.clients[c][s];
            if (!is_read(step.kind))
                model_.record(static_cast<int>(c + 1), static_cast<int>(s + 1), step, answer.started_ns,
                              answer.ended_ns, claimed_by_step(step, answer.code));
        }
}

bool judge::beside_move(const step_answer & answer) const
{
    return std::ranges::any_of(moves_, [&](const step_answer * move) {
        return move->started_ns < answer.ended_ns && answer.started_ns < move->ended_ns;
    });
}

void judge::within_bound(const std::string & who, const step_answer & answer)
{
    const auto took = (answer.ended_ns - answer.started_ns) / 1'000'000;
    if (took <= bound_ms_ || (faulted_ && !checked(stopped_moves)) || (forged_ && !checked(forged_markers)))
        return;
    note(fmt::format("{} took {} ms, past the {} ms its time-outs, retries and a stopped mover's marker allow",
                     who, took, bound_ms_));
}

const char * judge::rows_check(const step_answer & answer) const
{
    if (std::ranges::all_of(moves_, [&](const step_answer * move) { return answer.ended_ns < move->started_ns; }))
        return nullptr;
    return beside_move(answer) ? reads_beside_moves : rows_after_moves;
}

bool judge::beside_pushes_without_transaction(std::size_t client, const step_answer & answer) const
{
    for (std::size_t c = 0; c < plan_.clients.size(); ++c)
        for (std::size_t s = 0; c != client && s < plan_.clients[c].size() && s < answers_.clients[c].size(); ++s) {
            const auto kind = plan_.clients[c][s].kind;
            const auto & other = answers_.clients[c][s];
            if ((kind == step_kind::push_fast || kind == step_kind::push_async) &&
                other.started_ns < answer.ended_ns && answer.started_ns < other.ended_ns)
                return true;
        }
    return false;
}

void judge::judge_read(const std::string & who, std::size_t client, const client_step & step,
                       const step_answer & answer)
{
    for (const auto & problem : answer.problems)
        note(fmt::format("{}: {}", who, problem));
    if (answer.code != yvo_e_ok) return;
    if (!time_ordered(answer.rows) && (!out_.moved || checked(order_beside_moves)))
        note(fmt::format("{} handed out rows out of time order", who));
    const bool torn = step.kind == step_kind::local_read && !checked(local_reads_beside_pushes) &&
                      beside_pushes_without_transaction(client, answer);
    if (const char * check = rows_check(answer); !torn && (check == nullptr || checked(check)))
        for (auto & line : model_.differences(answer.rows, answer.started_ns, answer.ended_ns))
            note(fmt::format("{} answered 0 with {} rows: {}", who, answer.rows.size(), line));
    if (!out_.moved || checked(order_beside_moves))
        for (auto & line : model_.order_differences(answer.rows))
            note(fmt::format("{}: {}", who, line));
}

void judge::judge_steps()
{
    for (std::size_t c = 0; c < plan_.clients.size(); ++c)
        for (std::size_t s = 0; s < plan_.clients[c].size(); ++s) {
            const auto & step = plan_.clients[c][s];
            const auto who = fmt::format("step {} of client {} ({})", s + 1, c + 1, step_text(step));
            if (s >= answers_.clients.at(c).size()) {
                note(fmt::format("{} did not run", who));
                continue;
            }
            const auto & answer = answers_.clients[c][s];
            within_bound(who, answer);
            if (is_read(step.kind)) judge_read(who, c, step, answer);
            for (const auto & problem : is_read(step.kind) ? std::vector<std::string>{} : answer.problems)
                note(fmt::format("{}: {}", who, problem));
            if (answer.code == yvo_e_ok || faulted_ || forged_) continue;
            // Without a fault, a call refused beside the change says why.
            if (names_the_change(answer)) continue;
            if (out_.moved && !checked(refusals_beside_moves)) continue;
            if (!out_.moved && is_read(step.kind) && !checked(reads_beside_column_changes)) continue;
            note(fmt::format("{} answered {}, which names no change of the table", who, answer_text(answer)));
        }
}

void judge::judge_changes()
{
    for (const auto & [change, answer] : answers_.changes) {
        const auto who = fmt::format("the change {}", change_text(change, plan_.table.name));
        within_bound(who, answer);
        if (answer.code == yvo_e_ok || faulted_ || forged_) continue;
        if (is_set_ttl(change) && !checked(refusals_beside_moves)) continue;
        note(fmt::format("{} answered {} with no fault set", who, answer_text(answer)));
    }
    if (answers_.ttl_before_settle < 0) return;
    const auto who = fmt::format("the change run again once the faults ended, yvo_ts_set_ttl({}, {} ms)",
                                 plan_.table.name, answers_.ttl_before_settle * 1000);
    const bool excused = (forged_ && !checked(forged_markers)) || (faulted_ && !checked(stopped_moves));
    if (answers_.settle.code != yvo_e_ok && !excused) note(fmt::format("{} answered {}", who, answer_text(answers_.settle)));
    if (!excused) within_bound(who, answers_.settle);
    if (!ttls_.contains(answers_.ttl_before_settle))
        note(fmt::format("the table held a time to live of {} s once the faults ended; its changes' answers leave "
                         "{}",
                         answers_.ttl_before_settle, fmt::format("{}", fmt::join(ttls_, " s or ")) + " s"));
}

void judge::judge_read_back()
{
    const bool settled = answers_.settle.code == yvo_e_ok;
    const bool judged = !out_.moved || checked(rows_after_moves);
    for (const auto * back : {&answers_.read_back, &answers_.bulk_back}) {
        const auto who = back == &answers_.read_back ? std::string{"the read back (SELECT in time order)"}
                                                     : std::string{"the read back (bulk reader)"};
        if (back->code != yvo_e_ok) {
            note(fmt::format("{} answered {}", who, answer_text(*back)));
            continue;
        }
        if (!time_ordered(back->rows) && (!out_.moved || checked(order_beside_moves)))
            note(fmt::format("{} handed out rows out of time order", who));
        if (judged)
            for (auto & line : model_.differences(back->rows, back->started_ns, back->ended_ns))
                note(fmt::format("{}: {}", who, line));
        if (!out_.moved || checked(order_beside_moves))
            for (auto & line : model_.order_differences(back->rows))
                note(fmt::format("{}: {}", who, line));
    }
    if (answers_.ttl_after != answers_.ttl_before_settle && settled)
        note(fmt::format("the table's time to live is {} s after the change run again to {} s", answers_.ttl_after,
                         answers_.ttl_before_settle));
    if (!settled || (out_.moved && !checked(buckets_after_moves))) return;
    const std::string prefix = fmt::format("..ts.{}.bkt.", plan_.table.name);
    const std::string suffix = bucket_suffix(plan_.table, answers_.ttl_after);
    for (const auto & name : answers_.bucket_names) {
        if (std::ranges::any_of(plan_.planted, [&](const planted_entry & e) { return e.name == name; })) continue;
        if (name == prefix + "moves") continue;
        const auto rest = std::string_view{name}.substr(prefix.size());
        if (rest == "moving")
            note("the marker of a move stands after the change run again answered 0");
        else if (rest.size() != 18 + suffix.size() || !rest.ends_with(suffix))
            note(fmt::format("bucket '{}' is not named by the table's time to live of {} s once the change run "
                             "again answered 0",
                             name, answers_.ttl_after));
    }
}

judged_round judge::run()
{
    if (answers_.setup.code != yvo_e_ok) {
        note(fmt::format("the rows before the clients could not be pushed: {}", answer_text(answers_.setup)));
        return out_;
    }
    for (const auto & problem : answers_.problems)
        note(problem);
    follow_ttls();
    record_writes();
    judge_steps();
    judge_changes();
    judge_read_back();
    return out_;
}

} // namespace

const std::vector<road_check> & road_checks()
{
    static const std::vector<road_check> checks = {
        {reads_beside_moves, "a read that answered 0 while a change of the time to live moved rows gave every "
                             "row once, each with a value it may hold"},
        {rows_after_moves, "once a change of the time to live moved rows, every later read (the read back "
                           "too) gives what the writes' answers claim, each row once"},
        {order_beside_moves, "in a round whose change moved rows, every reader hands out rows in time order, "
                             "and rows at one time in the order pushed"},
        {refusals_beside_moves, "a call refused beside a change of the time to live, with no fault set, names "
                                "the change; the change itself answers 0 with no fault set"},
        {buckets_after_moves, "once the change run again answered 0, every bucket of the table is named by its "
                              "time to live and no marker stands"},
        {forged_markers, "a move marker another user forged holds the table no longer than a stopped mover's "
                         "marker: the change run again answers 0, and every call returns within its bound"},
        {stopped_moves, "after a move stopped by a fault, the change run again answers 0 and every call "
                        "returns within its time-outs and retries"},
        {reads_beside_column_changes, "a read refused beside an ADD, RENAME or DROP COLUMN of another column, with "
                                      "no fault set, names the change"},
        {local_reads_beside_pushes, "the local table reader, beside another client's push without a "
                                    "transaction (fast or asynchronous), hands out whole rows, each once"},
    };
    return checks;
}

std::vector<std::string> unknown_checks(const std::vector<std::string> & names)
{
    std::vector<std::string> unknown;
    for (const auto & name : names)
        if (std::ranges::none_of(road_checks(), [&](const road_check & c) { return name == c.name; }))
            unknown.push_back(name);
    return unknown;
}

judged_round judge_round(const round_plan & plan, const round_answers & answers,
                         const std::vector<std::string> & unchecked, int call_timeout_ms)
{
    return judge{plan, answers, unchecked, call_timeout_ms}.run();
}

} // namespace yvo::soak

#include "soak/clients/round_judge.hpp"

#include "soak/clients/kept_objects.hpp"
#include "soak/clients/row_history.hpp"
#include "soak/clients/tags_beside_tables.hpp"
#include "soak/clients/ttl_phases.hpp"

#include "errors/error_string.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>

namespace yvo::soak {

namespace {

constexpr const char * reads_beside_moves = "reads-beside-moves";
constexpr const char * rows_after_moves = "rows-after-moves";
constexpr const char * order_beside_moves = "order-beside-moves";
constexpr const char * refusals_beside_moves = "refusals-beside-moves";
constexpr const char * buckets_after_moves = "buckets-after-moves";
constexpr const char * forged_markers = "forged-markers";
constexpr const char * stopped_moves = "stopped-moves";
constexpr const char * calls_beside_faults = "calls-beside-faults";
constexpr const char * local_reads_beside_pushes = "local-reads-beside-pushes";
constexpr const char * random_reads_beside_moves = "random-reads-beside-moves";
constexpr const char * reads_beside_column_changes = "reads-beside-column-changes";
constexpr const char * pushes_after_changes = "pushes-after-changes";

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
    if (code == yvo_e_partial_failure || code == yvo_e_transaction_partial_failure ||
        writes_without_transaction(step))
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

// Whether a refused write's message says what of it stands (nothing, or
// which part) and that it may be sent again, or, once all of it is written,
// how to take out a row it may have added beside an equal one.
bool says_what_stands(const step_answer & answer)
{
    const auto holds = [&](std::initializer_list<const char *> words) {
        return std::ranges::any_of(
            words, [&](const char * word) { return answer.message.find(word) != std::string::npos; });
    };
    return holds({"nothing", "none of", "may have", "part", "stand", "kept", "written"}) &&
           holds({"again", "retry", "run the", "send", "DELETE ... WHERE DUPLICATE removes"});
}

std::string step_answer_text(const step_answer & answer)
{
    return fmt::format("0x{:08X} \"{}\" after {} ms", answer.code,
                       answer.message.empty() ? client::error_string(answer.code) : answer.message,
                       std::chrono::duration_cast<std::chrono::milliseconds>(answer.took()).count());
}

bool time_ordered(const std::vector<step_row> & rows)
{
    return std::ranges::is_sorted(rows, [](const step_row & a, const step_row & b) {
        return std::pair{a.second, a.nanosecond} < std::pair{b.second, b.nanosecond};
    });
}

// The checks that are always made, named in the findings as the others.
constexpr const char * call_bounds = "call-bounds";
constexpr const char * reads = "reads";
constexpr const char * push_order = "push-order";
constexpr const char * order_after_moves = "order-after-moves";
constexpr const char * refusals = "refusals";
constexpr const char * changes = "changes";
constexpr const char * times_to_live = "times-to-live";
constexpr const char * read_back = "read-back";
constexpr const char * buckets = "buckets";
constexpr const char * planted_entries = "planted-entries";
constexpr const char * road_steps = "road";

class judge
{
  public:
    // A call that meets a move is refused at once, never held for the move:
    // it is bounded as any call of the fault soak.
    judge(const round_plan & plan, const round_answers & answers, const std::vector<std::string> & unchecked,
          const test::time_bound & call_bound)
        : plan_{plan}, answers_{answers}, unchecked_{unchecked}, call_bound_{call_bound}
    {
        faulted_ = !plan.faults.faults.empty();
        forged_ = puts_forged_marker(plan);
    }

    judged_round run();

  private:
    bool checked(const char * name) const { return std::ranges::find(unchecked_, name) == unchecked_.end(); }
    // A finding of `check`, unless the run leaves it out.
    void finding(const char * check, const std::string & line)
    {
        if (!checked(check)) return;
        out_.differences.push_back(fmt::format("[{}] {}", check, line));
        out_.checks.insert(check);
    }
    // In a round whose change moved rows, the check of `moved` stands for
    // that of `plain`.
    const char * beside(const char * moved, const char * plain) const { return out_.moved ? moved : plain; }
    // The check of the order of a read's rows: a read that began once every
    // move of the round had finished (each answered 0) is held to push
    // order as in a round without one; a read beside a move under way, or
    // after one a fault stopped, meets shards whose rows lie under two names.
    const char * order_check(const step_answer & answer) const;
    // What answers for a round with faults or a forged marker: its marker's
    // check first, its faults' after it.
    const char * held_by(const char * plain) const
    {
        return forged_ ? forged_markers : faulted_ ? stopped_moves : plain;
    }

    // Whether the change run again was refused for the forged marker while
    // it may hold the table, saying when it is taken over, within a mover's
    // lease.
    bool held_by_forged_marker() const;
    void follow_ttls();
    // A write's claim, its call's end or, for one that may land later, when
    // it may have landed by, widened beside a frozen node.
    void record_write(int client, int number, const client_step & step, const step_answer & answer,
                      std::int64_t ended, outcome claimed);
    void record_writes();
    void judge_read(const std::string & who, std::size_t client, const client_step & step,
                    const step_answer & answer);
    void judge_rows(const std::string & who, const char * check, const step_answer & answer);
    // Whether another client's push without a transaction (fast, or
    // asynchronous, or IMPORT's) ran beside it or before it: a local read
    // that began after such a push answered has met its rows torn too.
    bool beside_pushes_without_transaction(std::size_t client, const step_answer & answer) const;
    // The check that judges a read's rows.
    const char * rows_check(const step_answer & answer) const;
    void judge_steps();
    void judge_refusal(const std::string & who, const client_step & step, const step_answer & answer);
    // The pushers' steps (pushers.hpp); a push that started once every
    // change answered 0, in a round without a fault or a forged marker,
    // answers 0.
    void judge_pushers();
    void judge_changes();
    void judge_read_back();
    void judge_buckets();
    bool beside_move(const step_answer & answer) const;
    void within_bound(const std::string & who, const step_answer & answer);

    const round_plan & plan_;
    const round_answers & answers_;
    const std::vector<std::string> & unchecked_;
    const test::time_bound & call_bound_;
    bool faulted_ = false;
    bool forged_ = false;
    row_history model_;
    std::set<std::int64_t> ttls_;
    // The calls of the changes that may have moved rows.
    std::vector<const step_answer *> moves_;
    judged_round out_;
};

bool judge::held_by_forged_marker() const
{
    return forged_ && answers_.settle.code == yvo_e_resource_locked &&
           marker_taken_over_in_s(answers_.settle.message).has_value();
}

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

void judge::record_write(int client, int number, const client_step & step, const step_answer & answer,
                         std::int64_t ended, outcome claimed)
{
    beside_freeze(answers_.freeze, answer.started_ns, ended, claimed);
    model_.record(client, number, step, answer.started_ns, ended, claimed);
}

void judge::record_writes()
{
    model_.record(0, 0, plan_.setup, answers_.setup.started_ns, answers_.setup.ended_ns, outcome::applied);
    for (std::size_t c = 0; c < plan_.clients.size(); ++c)
        for (std::size_t s = 0; s < plan_.clients[c].size() && s < answers_.clients.at(c).size(); ++s) {
            const auto & step = plan_.clients[c][s];
            const auto & answer = answers_.clients[c][s];
            if (is_read(step.kind)) continue;
            if (step.kind == step_kind::push_async_client) {
                const auto landing = async_client_landing(answers_.clients[c], s);
                record_write(static_cast<int>(c + 1), static_cast<int>(s + 1), step, answer, landing.ended_ns,
                             landing.claimed);
            } else {
                record_write(static_cast<int>(c + 1), static_cast<int>(s + 1), step, answer, answer.ended_ns,
                             claimed_by_step(step, answer.code));
            }
        }
    for (std::size_t p = 0; p < plan_.pushers.size() && p < answers_.pushers.size(); ++p) {
        const auto & pusher = plan_.pushers[p];
        for (std::size_t s = 0; s < pusher.steps.size() && s < answers_.pushers[p].size(); ++s) {
            const auto & answer = answers_.pushers[p][s];
            record_write(pusher.client, static_cast<int>(s + 1), pusher.steps[s], answer, answer.ended_ns,
                         claimed_by_step(pusher.steps[s], answer.code));
        }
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
    if (const auto over = test::exceeded(answer.took(), call_bound_); !over.empty())
        // A call that waits out a node the faults stopped is judged by the
        // faults' check, also beside a forged marker.
        finding(faulted_ ? calls_beside_faults : held_by(call_bounds),
                fmt::format("{} {}: past its time-outs and retries", who, over));
}

const char * judge::rows_check(const step_answer & answer) const
{
    if (std::ranges::all_of(moves_,
                            [&](const step_answer * move) { return answer.ended_ns < move->started_ns; }))
        return reads;
    return beside_move(answer) ? reads_beside_moves : rows_after_moves;
}

bool judge::beside_pushes_without_transaction(std::size_t client, const step_answer & answer) const
{
    for (std::size_t c = 0; c < plan_.clients.size(); ++c)
        for (std::size_t s = 0; c != client && s < plan_.clients[c].size() && s < answers_.clients[c].size();
             ++s)
            if (writes_without_transaction(plan_.clients[c][s]) &&
                answers_.clients[c][s].started_ns < answer.ended_ns)
                return true;
    for (std::size_t p = 0; p < plan_.pushers.size() && p < answers_.pushers.size(); ++p)
        for (std::size_t s = 0; s < plan_.pushers[p].steps.size() && s < answers_.pushers[p].size(); ++s)
            if (writes_without_transaction(plan_.pushers[p].steps[s]) &&
                answers_.pushers[p][s].started_ns < answer.ended_ns)
                return true;
    return false;
}

// The rows of a read that answered 0: in time order, what the keys may
// hold, rows at one time in the order pushed.
const char * judge::order_check(const step_answer & answer) const
{
    if (!out_.moved) return push_order;
    const bool after_finished_moves = std::ranges::all_of(moves_, [&](const step_answer * move) {
        return move->code == yvo_e_ok && move->ended_ns < answer.started_ns;
    });
    return after_finished_moves ? order_after_moves : order_beside_moves;
}

void judge::judge_rows(const std::string & who, const char * check, const step_answer & answer)
{
    if (!time_ordered(answer.rows))
        finding(order_check(answer), fmt::format("{} handed out rows out of time order", who));
    for (auto & line : model_.differences(answer.rows, answer.started_ns, answer.ended_ns))
        finding(check, fmt::format("{} answered 0 with {} rows: {}", who, answer.rows.size(), line));
    for (auto & line : model_.order_differences(answer.rows))
        finding(order_check(answer), fmt::format("{}: {}", who, line));
}

void judge::judge_read(const std::string & who, std::size_t client, const client_step & step,
                       const step_answer & answer)
{
    for (const auto & problem : answer.problems)
        finding(reads, fmt::format("{}: {}", who, problem));
    if (answer.code != yvo_e_ok) return;
    // Beside a move too: the torn rows are the local reader's, whatever
    // else ran.
    const char * check =
        step.kind == step_kind::local_read && beside_pushes_without_transaction(client, answer)
            ? local_reads_beside_pushes
            : rows_check(answer);
    if ((check == reads_beside_moves || check == rows_after_moves) && step.kind == step_kind::random_read)
        check = random_reads_beside_moves;
    judge_rows(who, check, answer);
}

// Without a fault, a call refused beside the change names it; beside a
// move of the rows, a write also says what of it stands and that it may
// be sent again.
void judge::judge_refusal(const std::string & who, const client_step & step, const step_answer & answer)
{
    if (answer.code == yvo_e_ok || faulted_ || forged_) return;
    // A refusal that names a column met an ADD, RENAME or DROP COLUMN
    // rather than the move.
    const bool write_beside_move = out_.moved && !is_read(step.kind);
    const bool names_a_column = answer.message.find("column") != std::string::npos;
    if (write_beside_move && !names_a_column ? names_the_change(answer) && says_what_stands(answer)
                                             : names_the_change(answer))
        return;
    const char * check = out_.moved           ? refusals_beside_moves
                         : is_read(step.kind) ? reads_beside_column_changes
                                              : refusals;
    finding(check,
            fmt::format("{} answered {}, which {}", who, step_answer_text(answer),
                        write_beside_move ? "does not name the change, say what of the write stands and "
                                            "that it may be sent again"
                                          : "names no change of the table"));
}

void judge::judge_steps()
{
    for (std::size_t c = 0; c < plan_.clients.size(); ++c)
        for (std::size_t s = 0; s < plan_.clients[c].size(); ++s) {
            const auto & step = plan_.clients[c][s];
            const auto who = fmt::format("step {} of client {} ({})", s + 1, c + 1, step_text(step));
            if (s >= answers_.clients.at(c).size()) {
                finding(road_steps, fmt::format("{} did not run", who));
                continue;
            }
            const auto & answer = answers_.clients[c][s];
            within_bound(who, answer);
            if (is_read(step.kind))
                judge_read(who, c, step, answer);
            else
                for (const auto & problem : answer.problems)
                    finding(road_steps, fmt::format("{}: {}", who, problem));
            judge_refusal(who, step, answer);
        }
}

void judge::judge_pushers()
{
    const bool changes_answered = std::ranges::all_of(
        answers_.changes, [](const change_answer & change) { return change.answer.code == yvo_e_ok; });
    std::int64_t changes_ended = 0;
    for (const auto & change : answers_.changes)
        changes_ended = std::max(changes_ended, change.answer.ended_ns);
    for (std::size_t p = 0; p < plan_.pushers.size(); ++p) {
        const auto & pusher = plan_.pushers[p];
        for (std::size_t s = 0; s < pusher.steps.size(); ++s) {
            const auto & step = pusher.steps[s];
            const auto who = fmt::format("step {} of pusher {} ({})", s + 1, pusher.client, step_text(step));
            if (p >= answers_.pushers.size() || s >= answers_.pushers[p].size()) {
                finding(road_steps, fmt::format("{} did not run", who));
                continue;
            }
            const auto & answer = answers_.pushers[p][s];
            within_bound(who, answer);
            for (const auto & problem : answer.problems)
                finding(road_steps, fmt::format("{}: {}", who, problem));
            judge_refusal(who, step, answer);
            if (answer.code != yvo_e_ok && !faulted_ && !forged_ && changes_answered &&
                answer.started_ns > changes_ended)
                finding(pushes_after_changes,
                        fmt::format("{} started {} ms after the last change answered 0 and answered {}", who,
                                    (answer.started_ns - changes_ended) / 1'000'000,
                                    step_answer_text(answer)));
        }
    }
}

void judge::judge_changes()
{
    for (const auto & [change, answer] : answers_.changes) {
        const auto who = fmt::format("the change {}", change_text(change, plan_.table.name));
        within_bound(who, answer);
        if (answer.code == yvo_e_ok || faulted_ || forged_) continue;
        finding(is_set_ttl(change) ? refusals_beside_moves : changes,
                fmt::format("{} answered {} with no fault set", who, step_answer_text(answer)));
    }
    if (answers_.ttl_before_settle < 0) return;
    const auto who = fmt::format("the change run again once the faults ended, yvo_ts_set_ttl({}, {} ms)",
                                 plan_.table.name, answers_.ttl_before_settle * 1000);
    if (answers_.settle.code != yvo_e_ok && !held_by_forged_marker())
        finding(held_by(changes), fmt::format("{} answered {}", who, step_answer_text(answers_.settle)));
    if (const auto left = marker_behind_successes(answers_); left && !forged_) finding(stopped_moves, *left);
    within_bound(who, answers_.settle);
    // A change a fault stopped that answered a plain failure with its time
    // to live set is a stopped move's.
    if (!ttls_.contains(answers_.ttl_before_settle))
        finding(held_by(times_to_live),
                fmt::format("the table held a time to live of {} s once the faults ended; its "
                            "changes' answers leave {} s",
                            answers_.ttl_before_settle, fmt::join(ttls_, " s or ")));
}

void judge::judge_read_back()
{
    for (const auto * back : {&answers_.read_back, &answers_.bulk_back}) {
        const auto who = back == &answers_.read_back ? std::string{"the read back (SELECT in time order)"}
                                                     : std::string{"the read back (bulk reader)"};
        if (back->code != yvo_e_ok) {
            // A reader meets the forged marker as any mover's until it is
            // taken over, and fails naming the move.
            if (!held_by_forged_marker() || !names_the_change(*back))
                finding(read_back, fmt::format("{} answered {}", who, step_answer_text(*back)));
            continue;
        }
        judge_rows(who, beside(rows_after_moves, read_back), *back);
    }
    if (answers_.settle.code == yvo_e_ok && answers_.ttl_after != answers_.ttl_before_settle)
        finding(times_to_live,
                fmt::format("the table's time to live is {} s after the change run again to {} s",
                            answers_.ttl_after, answers_.ttl_before_settle));
}

// Once the change run again answered 0: every bucket named by the table's
// time to live, no marker left.
void judge::judge_buckets()
{
    if (answers_.settle.code != yvo_e_ok) return;
    const std::string prefix = fmt::format("..ts.{}.bkt.", plan_.table.name);
    const std::string suffix = bucket_suffix(plan_.table, answers_.ttl_after);
    const char * check = beside(buckets_after_moves, buckets);
    for (const auto & name : answers_.bucket_names) {
        if (std::ranges::any_of(plan_.planted, [&](const planted_entry & e) { return e.name == name; }))
            continue;
        if (name == prefix + "moves") continue;
        const auto rest = std::string_view{name}.substr(prefix.size());
        if (rest == "moving")
            finding(check, "the marker of a move stands after the change run again answered 0");
        else if (rest.size() != 18 + suffix.size() || !rest.ends_with(suffix))
            finding(check,
                    fmt::format("bucket '{}' is not named by the table's time to live of {} s once the "
                                "change run again answered 0",
                                name, answers_.ttl_after));
    }
}

judged_round judge::run()
{
    if (answers_.setup.code != yvo_e_ok) {
        finding(road_steps, fmt::format("the rows before the clients could not be pushed: {}",
                                        step_answer_text(answers_.setup)));
        return out_;
    }
    for (const auto & problem : answers_.problems)
        finding(problem.find("another user") != std::string::npos ? planted_entries : road_steps, problem);
    follow_ttls();
    record_writes();
    judge_steps();
    judge_pushers();
    judge_changes();
    judge_read_back();
    judge_buckets();
    return out_;
}

} // namespace

std::optional<long> marker_taken_over_in_s(const std::string & message)
{
    // A client takes a marker over once it saw it unchanged for a mover's
    // lease of 30 s, counted from its own first reading of it (a handle
    // whose calls met a stopped node all round starts at the change).
    constexpr std::string_view said = "is taken over, this one in ";
    const auto at = message.find(said);
    if (at == std::string::npos) return std::nullopt;
    const long seconds = std::strtol(message.c_str() + at + said.size(), nullptr, 10);
    if (seconds < 0 || seconds > 30) return std::nullopt;
    return seconds;
}

const std::vector<road_check> & road_checks()
{
    static const std::vector<road_check> checks = {
        {reads_beside_moves,
         "a read that answered 0 while a change of the time to live moved rows gave every "
         "row once, each with a value it may hold"},
        {random_reads_beside_moves,
         "a random read that answered 0 beside or after a change of the time to live "
         "that moved rows gave every row once, each with a value it may hold"},
        {rows_after_moves, "once a change of the time to live moved rows, every later read (the read back "
                           "too) gives what the writes' answers claim, each row once"},
        {order_beside_moves, "beside a change of the time to live that moves rows, and after one a fault "
                             "stopped, every reader hands out rows in time order, and rows at one time in "
                             "the order pushed"},
        {refusals_beside_moves,
         "a call refused beside a change of the time to live, with no fault set, names "
         "the change; the change itself answers 0 with no fault set"},
        {buckets_after_moves,
         "once the change run again answered 0, every bucket of the table is named by its "
         "time to live and no marker stands"},
        {forged_markers, "a move marker another user forged holds the table no longer than a stopped mover's "
                         "marker: the change run again answers 0, and every call returns within its bound"},
        {stopped_moves, "after a move stopped by a fault, the change's answer says whether its time to live "
                        "is set, and the change run again answers 0 (or, refused while a transaction left "
                        "open holds a bucket, or a stopped client's marker the table, says so and when it "
                        "is let go, and answers 0 run again then)"},
        {calls_beside_faults,
         "in a round with faults (a forged marker beside them or not), every call returns "
         "within its time-outs and retries"},
        {reads_beside_column_changes,
         "a read refused beside an ADD, RENAME or DROP COLUMN of another column, with "
         "no fault set, names the change"},
        {pushes_after_changes,
         "a push of a pusher thread that started once every change of the round answered 0, with no "
         "fault set and no forged marker, answers 0: nothing a change left refuses it"},
        {local_reads_beside_pushes,
         "the local table reader, beside another client's push without a "
         "transaction (fast, asynchronous, IMPORT's), or after it, hands out whole rows, "
         "each once"},
        {kept_objects_check,
         "readers made before another client's change of their table (DROP TABLE and CREATE TABLE of "
         "its name with other columns, DROP TABLE, ADD, RENAME and DROP COLUMN, SET TTL) read by their "
         "names or refuse naming the change, a push by name lands by name, and COPY to CSV and Parquet "
         "writes the SELECT's columns and rows, as DuckDB and the Arrow readers read them back"},
        {tags_beside_tables_check,
         "GET TAGS, yvo_get_tags, yvo_get_tagged and FIND beside CREATE TABLE ... WITH TAGS, DROP TABLE, "
         "ATTACH and DETACH TAGS of other tables give what each of those tables held at one moment while "
         "they ran"},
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
                         const std::vector<std::string> & unchecked, const test::time_bound & call_bound)
{
    return judge{plan, answers, unchecked, call_bound}.run();
}

} // namespace yvo::soak

#include "soak/writes/road.hpp"

#include "soak/hang_watch.hpp"
#include "soak/writes/call_bounds.hpp"
#include "soak/writes/read_back.hpp"
#include "soak/writes/steps.hpp"

#include "node/test_node.hpp"
#include "support/temporary_folder.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <thread>

namespace yvo::soak::writes {

namespace {

using road_clock = std::chrono::steady_clock;

// A call past this has hung: the run cannot go on, and says so. Far past
// what a call takes under the sanitizers on two busy cores, the bounds of
// call_bounds.hpp aside, which follow the machine.
constexpr std::chrono::seconds hung_call{600};
// How long a push in async mode may take to be readable.
constexpr std::chrono::seconds async_wait{10};

// With the longest name the interface takes, written in full in every
// statement on the table.
const std::vector<std::string> table_names = {"w0", "w1", "w2", longest_table_name()};

struct road_round
{
    // The handle of the first step; the second runs on the other one.
    int lane = 0;
    step first;
    std::optional<step> second;
};

struct road_fault
{
    // What found it, and in which kinds of step: two faults alike when the
    // reducer compares a shorter sequence's with the first's.
    std::string signature;
    std::vector<std::string> lines;
};

struct road_tally
{
    std::uint64_t rounds = 0;
    std::uint64_t races = 0;
    std::uint64_t checks = 0;
    std::map<std::string, std::uint64_t> by_step;
    std::map<std::string, std::uint64_t> by_answer;
};

std::filesystem::path scratch_folder(std::uint64_t seed)
{
    return yvo::test::make_temporary_folder(fmt::format("yvo-writes-{}", seed));
}

// A cluster of three test nodes and the two handles the steps run on.
class road_session
{
  public:
    explicit road_session(std::uint64_t seed) : folder_{scratch_folder(seed)}
    {
        nodes_.keep_request_log(false);
        for (auto & h : handles_) {
            yvo_open(&h, yvo_p_tcp);
            if (yvo_connect(h, nodes_.uri().c_str()) != yvo_e_ok) connected_ = false;
        }
    }
    ~road_session()
    {
        for (auto & h : handles_)
            yvo_close(h);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    road_session(const road_session &) = delete;
    road_session & operator=(const road_session &) = delete;

    bool connected() const noexcept { return connected_; }
    yvo_handle_t handle(int lane) const { return handles_[lane]; }
    call_bounds & bounds() noexcept { return bounds_; }
    const std::filesystem::path & folder() const noexcept { return folder_; }
    std::string uri() const { return nodes_.uri(); }

  private:
    test_node::cluster nodes_{{.nodes = 3}};
    std::filesystem::path folder_;
    yvo_handle_t handles_[2] = {nullptr, nullptr};
    bool connected_ = true;
    call_bounds bounds_;
};

std::string answer_text(const answer & reply)
{
    return fmt::format("0x{:08X} after {} ms, \"{}\"", reply.code, reply.took.count(), reply.message);
}

// One order the round's steps may have taken effect in: the tables they
// leave and what each step's answer must be.
struct candidate
{
    table_states tables;
    std::vector<expectation> expected;
};

std::vector<candidate> candidates_of(const table_states & model, const road_round & r)
{
    std::vector<candidate> out;
    const auto order = [&](const step & a, const step * b, bool swapped) {
        candidate c{model, {}};
        c.expected.resize(b ? 2 : 1);
        c.expected[swapped ? 1 : 0] = apply(c.tables, a);
        if (b) c.expected[swapped ? 0 : 1] = apply(c.tables, *b);
        out.push_back(std::move(c));
    };
    if (!r.second) {
        order(r.first, nullptr, false);
        return out;
    }
    order(r.first, &*r.second, false);
    order(*r.second, &r.first, true);
    return out;
}

std::vector<const step *> steps_of(const road_round & r)
{
    std::vector<const step *> out{&r.first};
    if (r.second) out.push_back(&*r.second);
    return out;
}

std::string round_text(std::uint64_t number, const road_round & r)
{
    std::string text;
    int lane = r.lane;
    for (const auto * s : steps_of(r)) {
        text += fmt::format("  round {} on handle {}{}: {}\n", number, lane, r.second ? " (at once)" : "",
                            step_text(*s));
        lane = 1 - lane;
    }
    return text;
}

struct round_outcome
{
    std::optional<road_fault> fault;
    // A step the model cannot tell the meaning of (a reduced sequence's).
    bool uncertain = false;
};

// Runs one round, checks its answers and reads every table back.
round_outcome play_round(road_session & session, table_states & model, const road_round & r,
                         std::uint64_t number, road_tally * counts, hang_watch & watch)
{
    round_outcome out;
    auto candidates = candidates_of(model, r);
    const auto steps = steps_of(r);
    std::vector<answer> answers(steps.size());
    watch.started(number, "the baseline before " + round_text(number, r));
    std::vector<test::time_bound> bounds;
    for (std::size_t k = 0; k < steps.size(); ++k)
        bounds.push_back(session.bounds().of(*steps[k], model, session.handle(k == 0 ? r.lane : 1 - r.lane),
                                             session.folder()));
    if (bounds.size() == 2) beside_each_other(bounds[0], bounds[1]);
    watch.ended();
    watch.started(number, round_text(number, r));
    if (steps.size() == 1) {
        answers[0] = run(session.handle(r.lane), *steps[0], session.folder(), r.lane);
    } else {
        auto other = std::async(std::launch::async, [&] {
            return run(session.handle(1 - r.lane), *steps[1], session.folder(), 1 - r.lane);
        });
        answers[0] = run(session.handle(r.lane), *steps[0], session.folder(), r.lane);
        answers[1] = other.get();
    }
    watch.ended();
    const auto signature = [&](const char * what) {
        std::string kinds;
        for (const auto * s : steps)
            kinds += fmt::format("{}{}", kinds.empty() ? "" : "+", step_name(s->kind));
        return fmt::format("{} of {}", what, kinds);
    };
    const auto fail = [&](const char * what, std::vector<std::string> lines) {
        out.fault = road_fault{signature(what), std::move(lines)};
        return out;
    };
    if (counts) {
        ++counts->rounds;
        if (steps.size() > 1) ++counts->races;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            ++counts->by_step[step_name(steps[k]->kind)];
            ++counts->by_answer[answers[k].code == yvo_e_ok ? "success" : "refusal"];
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (const auto over = test::exceeded(answers[k].took, bounds[k]); !over.empty())
            return fail("a slow call", {fmt::format("{}: {}", step_text(*steps[k]), over)});
    for (const auto & a : answers)
        session.bounds().answered(a.took);
    // The orders whose answers the steps gave; a step the model cannot tell
    // leaves its table to be read as the truth.
    std::vector<candidate> kept;
    std::vector<std::string> mismatches;
    for (auto & c : candidates) {
        bool fits = true;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const auto & e = c.expected[k];
            if (!e.certain) {
                out.uncertain = true;
                c.tables[steps[k]->table].unsettled = true;
                continue;
            }
            if (e.accepted != (answers[k].code == yvo_e_ok)) {
                fits = false;
                mismatches.push_back(fmt::format("{}\n    answered {}; the model has it {}",
                                                 step_text(*steps[k]), answer_text(answers[k]),
                                                 e.accepted ? "succeed" : "refused, changing nothing"));
            }
        }
        if (fits) kept.push_back(std::move(c));
    }
    if (counts) counts->checks += steps.size();
    if (kept.empty()) return fail("the answer", {mismatches.front()});
    const bool later =
        std::ranges::any_of(kept.front().expected, [](const expectation & e) { return e.later; });

    std::map<std::string, seen_table> seen;
    std::vector<std::string> problems;
    const auto deadline =
        road_clock::now() + (later ? std::chrono::seconds{async_wait} : std::chrono::seconds{0});
    for (;;) {
        problems.clear();
        yvo_handle_t reader = nullptr;
        yvo_open(&reader, yvo_p_tcp);
        yvo_connect(reader, session.uri().c_str());
        for (const auto & name : table_names) {
            watch.started(number, "the read back of " + name);
            const auto failed = read_table(reader, name, seen[name]);
            watch.ended();
            if (failed) {
                problems.push_back(
                    fmt::format("table {}: the read back failed: {}", name, answer_text(*failed)));
                continue;
            }
            std::vector<const table_state *> states;
            for (const auto & c : kept) {
                const auto found = c.tables.find(name);
                static const table_state missing{};
                states.push_back(found == c.tables.end() ? &missing : &found->second);
            }
            auto found = differences(name, seen[name], states);
            problems.insert(problems.end(), found.begin(), found.end());
        }
        yvo_close(reader);
        if (problems.empty() || road_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
    }
    if (counts) counts->checks += table_names.size();
    if (!problems.empty()) return fail("the read back", problems);
    // The model takes the tables as read: they are one of the states it
    // allowed, and their rows are in the order stored.
    model = std::move(kept.front().tables);
    for (const auto & [name, table] : seen) {
        auto & t = model[name];
        if (!table.exists) {
            t = table_state{};
            continue;
        }
        t.exists = true;
        t.columns = table.columns;
        t.rows = table.rows;
        t.ttl_seconds = table.ttl_seconds;
        t.unsettled = false;
    }
    return out;
}

std::string replay_command(const road_options & options, std::uint64_t rounds)
{
    std::string skip;
    if (!options.skipped.empty()) skip = fmt::format(" --skip {}", fmt::join(options.skipped, ","));
    return fmt::format("soak_writes --seed {} --rounds {} --seconds 0{}", options.seed, rounds, skip);
}

// Plays `rounds` on a fresh cluster; the fault of the round that failed and
// its place, or nullopt. `uncertain` is set when a step could not be told.
std::optional<std::pair<std::size_t, road_fault>> replay(const road_options & options,
                                                         const std::vector<road_round> & rounds,
                                                         bool & uncertain, hang_watch & watch)
{
    road_session session{options.seed};
    if (!session.connected()) return std::nullopt;
    table_states model;
    for (std::size_t k = 0; k < rounds.size(); ++k) {
        auto outcome = play_round(session, model, rounds[k], k + 1, nullptr, watch);
        uncertain = uncertain || outcome.uncertain;
        if (outcome.fault) return std::pair{k, std::move(*outcome.fault)};
    }
    return std::nullopt;
}

// The model before each of the last rounds, for the reducer.
class model_history
{
  public:
    static constexpr std::size_t kept = 65;
    void before(std::size_t round, const table_states & model)
    {
        states_.push_back(model);
        if (states_.size() > kept) states_.pop_front();
        last_ = round;
    }
    // The model before round `round` (0-based), when it is still kept.
    const table_states * at(std::size_t round) const
    {
        if (round > last_ || last_ - round >= states_.size()) return nullptr;
        return &states_[states_.size() - 1 - (last_ - round)];
    }

  private:
    std::deque<table_states> states_;
    std::size_t last_ = 0;
};

// Rounds that make the tables as `state` holds them: each table created,
// then its rows in one transactional push, in the order stored.
std::vector<road_round> snapshot_rounds(const table_states & state)
{
    std::vector<road_round> out;
    for (const auto & [name, t] : state) {
        if (!t.exists) continue;
        const auto of_table = [&](step_kind kind) {
            road_round r;
            r.first.kind = kind;
            r.first.table = name;
            r.first.columns = t.columns;
            return r;
        };
        auto & created = out.emplace_back(of_table(step_kind::create_table));
        created.first.shard_seconds = t.shard_seconds;
        if (t.ttl_seconds != 0) created.first.ttl = {{t.ttl_seconds, "s"}};
        if (!t.rows.empty()) out.emplace_back(of_table(step_kind::push)).first.rows = t.rows;
    }
    return out;
}

// A shorter sequence that fails alike: the tables as they stood a few
// rounds before the failing one, made afresh, and the rounds since, the
// fewest first; then each round but the failing one left out in turn while
// the rest still fails. Within a budget of replays and time; the rounds as they are when
// nothing shorter fails alike (a table's state that its rows alone do not
// make, as a NULL's origin).
std::vector<road_round> reduced(const road_options & options, const std::vector<road_round> & rounds,
                                const model_history & history, const road_fault & fault, hang_watch & watch)
{
    constexpr std::chrono::seconds most_time{60};
    const auto started = road_clock::now();
    const auto still_fails = [&](std::vector<road_round> & candidate) {
        bool uncertain = false;
        const auto found = replay(options, candidate, uncertain, watch);
        if (!found || uncertain || found->second.signature != fault.signature) return false;
        candidate.resize(found->first + 1);
        return true;
    };
    const auto failing = rounds.size() - 1;
    std::vector<road_round> best;
    for (std::size_t tail = 0; tail < model_history::kept && best.empty(); tail = tail == 0 ? 1 : tail * 2) {
        if (tail > failing || road_clock::now() - started > most_time) break;
        const auto * state = history.at(failing - tail);
        if (!state) break;
        auto candidate = snapshot_rounds(*state);
        candidate.insert(candidate.end(), rounds.begin() + static_cast<std::ptrdiff_t>(failing - tail),
                         rounds.end());
        if (still_fails(candidate)) best = std::move(candidate);
    }
    if (best.empty()) return rounds;
    for (std::size_t at = 0; at + 1 < best.size() && road_clock::now() - started < most_time;) {
        auto candidate = best;
        candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at));
        if (still_fails(candidate))
            best = std::move(candidate);
        else
            ++at;
    }
    return best;
}

void print_tally(const road_options & options, const road_tally & counts, double seconds, bool found,
                 std::chrono::milliseconds median_call)
{
    fmt::print("seed {}: {} rounds ({} of two steps at once), {} checks, {:.0f} s, {}\n", options.seed,
               counts.rounds, counts.races, counts.checks, seconds,
               found ? "a fault found" : "no fault found");
    fmt::print("  steps:");
    for (const auto & [name, count] : counts.by_step)
        fmt::print(" {} {};", name, count);
    fmt::print("\n  answers:");
    for (const auto & [name, count] : counts.by_answer)
        fmt::print(" {} {};", name, count);
    fmt::print("\n  skipped: {}\n  median call: {} ms\n",
               options.skipped.empty() ? "nothing" : fmt::format("{}", fmt::join(options.skipped, ", ")),
               median_call.count());
    std::fflush(stdout);
}

} // namespace

int run_road(const road_options & options)
{
    fmt::print("soak_writes: seed {}, {} s, {} rounds at most\n", options.seed, options.seconds,
               options.rounds);
    std::fflush(stdout);
    const auto started = road_clock::now();
    road_session session{options.seed};
    if (!session.connected()) {
        fmt::print("soak_writes: cannot connect to the test cluster\n");
        return 2;
    }
    hang_watch watch{hung_call, [&](std::uint64_t number, const std::string & round) {
                         fmt::print(
                             "FAULT found by round {}, seed {}: the call has not returned after {} s ({})\n"
                             "{}  replay: {}\n",
                             number, options.seed, hung_call.count(), noted_call(), round,
                             replay_command(options, number));
                     }};
    random_source chance{options.seed};
    const draw_options drawing{options.skipped, table_names};
    table_states model;
    road_tally counts;
    std::vector<road_round> rounds;
    const auto out_of_time = [&] {
        return (options.seconds != 0 &&
                road_clock::now() - started >= std::chrono::seconds{options.seconds}) ||
               (options.rounds != 0 && rounds.size() >= options.rounds);
    };
    std::optional<road_fault> fault;
    model_history history;
    while (!fault && !out_of_time()) {
        road_round r;
        if (rounds.size() < table_names.size()) {
            r.first = draw_creation(chance, table_names[rounds.size()]);
        } else {
            r.lane = static_cast<int>(chance.below(2));
            r.first = draw_step(model, chance, drawing);
            if (chance.chance(30)) {
                auto partner = draw_partner(model, chance, drawing, r.first);
                if (may_race(r.first, partner)) r.second = std::move(partner);
            }
        }
        history.before(rounds.size(), model);
        rounds.push_back(r);
        if (options.verbose) fmt::print("{}", round_text(rounds.size(), r));
        auto outcome = play_round(session, model, r, rounds.size(), &counts, watch);
        if (outcome.uncertain && !outcome.fault)
            outcome.fault = road_fault{"the model", {"the model cannot tell what a drawn step does"}};
        fault = std::move(outcome.fault);
    }
    if (fault) {
        fmt::print("FAULT found by round {}, seed {} ({})\n{}", rounds.size(), options.seed, fault->signature,
                   round_text(rounds.size(), rounds.back()));
        for (const auto & line : fault->lines)
            fmt::print("    {}\n", line);
        fmt::print("  replay: {}\n", replay_command(options, rounds.size()));
        std::fflush(stdout);
        // A replay of a slow call costs its time again each time: no
        // reduction then.
        if (options.reduce && fault->signature.rfind("a slow call", 0) != 0) {
            const auto shorter = reduced(options, rounds, history, *fault, watch);
            fmt::print("  reduced to {} of its {} rounds, which fail alike:\n", shorter.size(),
                       rounds.size());
            for (std::size_t k = 0; k < shorter.size(); ++k)
                fmt::print("{}", round_text(k + 1, shorter[k]));
        }
    }
    print_tally(options, counts, std::chrono::duration<double>(road_clock::now() - started).count(),
                fault.has_value(), session.bounds().median());
    return fault ? 1 : 0;
}

} // namespace yvo::soak::writes

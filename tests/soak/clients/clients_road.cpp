#include "soak/clients/clients_road.hpp"
#include "soak/clients/move_end_faults.hpp"

#include "soak/call_bound.hpp"
#include "soak/calls.hpp"
#include "soak/clients/kept_objects.hpp"
#include "soak/clients/planted_entries.hpp"
#include "soak/clients/road_calls.hpp"
#include "soak/clients/round_judge.hpp"
#include "soak/clients/round_plan.hpp"
#include "soak/clients/second_process.hpp"
#include "soak/clients/step_run.hpp"
#include "soak/clients/tags_beside_tables.hpp"
#include "soak/fatal_signal_note.hpp"
#include "soak/handle_security.hpp"
#include "soak/hang_watch.hpp"

#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"
#include "support/temporary_folder.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace yvo::soak {

namespace {

using road_clock = std::chrono::steady_clock;

// A round that has not ended after this long has hung: the road ends and
// says so (its calls are bounded far below it, a round takes seconds).
constexpr std::chrono::seconds hung_round{240};

// How long a node keeps the holds of a transaction left open (no request of
// it came meanwhile, none of its changes precommitted: its rollback was lost,
// or sent while the node was down, by a client that makes no further call)
// before it ends the transaction, as a cluster configured so: a few of the
// road's time-outs, so that no transaction whose client still waits for an
// answer is ended.
constexpr std::chrono::milliseconds left_open_limit{4'000};
// What the change's refusal says while such a transaction holds a bucket.
constexpr const char * held_by_left_open = "lets the bucket go once that transaction ends";

// A handle of the soak's superuser, secured and enciphered, with the road's
// time-out; null when it cannot connect.
yvo_handle_t open_road_handle(const std::string & uri, int call_timeout_ms)
{
    yvo_handle_t handle = nullptr;
    yvo_open(&handle, yvo_p_tcp);
    if (!secure_handle(handle) || yvo_option_set_timeout(handle, call_timeout_ms) != yvo_e_ok ||
        yvo_option_set_stabilization_max_wait(handle, stabilization_wait_ms(call_timeout_ms)) != yvo_e_ok ||
        yvo_connect(handle, uri.c_str()) != yvo_e_ok) {
        yvo_close(handle);
        return nullptr;
    }
    return handle;
}

struct closing_handle
{
    yvo_handle_t handle = nullptr;
    ~closing_handle() { yvo_close(handle); }
};

// The clients and the changing handle start together.
class start_line
{
  public:
    void wait()
    {
        std::unique_lock lock{mutex_};
        ready_.wait(lock, [&] { return open_; });
    }
    void open()
    {
        {
            const std::lock_guard lock{mutex_};
            open_ = true;
        }
        ready_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool open_ = false;
};

// The calls the round's clients have under way, for the report of a round
// that hangs.
class calls_under_way
{
  public:
    void started(const std::string & who, std::string what)
    {
        const std::lock_guard lock{mutex_};
        calls_[who] = {std::move(what), steady_ns()};
    }
    void ended(const std::string & who)
    {
        const std::lock_guard lock{mutex_};
        calls_.erase(who);
    }
    std::string text() const
    {
        const std::lock_guard lock{mutex_};
        std::string out;
        for (const auto & [who, call] : calls_)
            out += fmt::format("{}{}: {} for {} s", out.empty() ? "" : "; ", who, call.first,
                               (steady_ns() - call.second) / 1'000'000'000);
        return out.empty() ? "none" : out;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::int64_t>> calls_;
};

std::string round_replay_command(const clients_options & options, std::uint64_t round)
{
    std::string unchecked;
    if (!options.unchecked.empty())
        unchecked = fmt::format(" --unchecked {}", fmt::join(options.unchecked, ","));
    return fmt::format("soak_faults --clients --nodes {} --seed {} --from-round {} --rounds 1 --seconds 0 "
                       "--timeout-ms {}{} --verbose",
                       options.nodes, options.seed, round, options.call_timeout_ms, unchecked);
}

class road
{
  public:
    road(const clients_options & options, test_node::cluster & nodes, std::filesystem::path folder)
        : options_{options}, nodes_{nodes}, folder_{std::move(folder)}
    {
    }

    bool start();
    // What the round found.
    judged_round run_round(const round_plan & plan, round_answers & answers);
    void count(const round_plan & plan, const round_answers & answers, const judged_round & judged);
    void print_tally(double seconds, std::uint64_t rounds, bool found) const;
    // How long a call may take, from the calls timed so far (the last
    // round's among them).
    test::time_bound call_bound() const
    {
        return allowed_time(options_.call_timeout_ms, calls_without_faults_,
                            "the road's median call with no fault in force");
    }
    // What the round's calls under way are, and how far the second process
    // came.
    std::string under_way() const
    {
        return fmt::format("{}; the second process answered {} steps", calls_.text(),
                           process_answers_.load());
    }

  private:
    void run_client(yvo_handle_t handle, const round_plan & plan, std::size_t client,
                    std::vector<step_answer> & answers, start_line & line);
    void run_changes(const round_plan & plan, std::vector<change_answer> & answers, start_line & line);
    // Pusher `p` of the plan: its steps after `after` once `changed` is
    // down (the changing handle answered its last change).
    void run_pusher(const round_plan & plan, std::size_t p, std::vector<step_answer> & answers,
                    start_line & line, std::latch & changed);
    void settle(const round_plan & plan, round_answers & answers);
    void read_back(const round_plan & plan, round_answers & answers);
    step_place place_of(yvo_handle_t handle, const round_plan & plan, std::string tag) const;
    // Notes the round's calls made with no fault in force, for the baseline
    // of the bound of every call: the push before the clients and the read
    // back, and, in a round that sets no fault and puts no forged marker,
    // every step and change. A call under a fault waits out time-outs,
    // which the bound counts apart: a baseline of such calls would grow
    // with the faults drawn rather than with the machine's load.
    void time_calls_without_faults(const round_plan & plan, const round_answers & answers);

    const clients_options & options_;
    test_node::cluster & nodes_;
    std::filesystem::path folder_;
    std::filesystem::path login_;
    closing_handle changer_;
    closing_handle clients_[2];
    closing_handle pushers_[pushers_per_round];
    closing_handle intruder_;
    closing_handle administrator_;
    // The handles that change and read the tags of the round's own tables
    // (tags_beside_tables.hpp).
    closing_handle tag_writer_;
    closing_handle tag_reader_;
    std::map<std::string, std::uint64_t> steps_by_kind_;
    std::map<std::string, std::uint64_t> answers_by_code_;
    std::map<std::string, std::uint64_t> faults_set_;
    std::map<std::string, std::uint64_t> planted_;
    std::map<std::string, std::uint64_t> rounds_by_check_;
    calls_under_way calls_;
    median_call calls_without_faults_;
    std::atomic<std::size_t> process_answers_{0};
    std::uint64_t moved_rounds_ = 0;
    std::uint64_t planted_rounds_ = 0;
};

bool road::start()
{
    crypto::key_pair keys;
    keys.generate();
    nodes_.change_stores([](test_node::stores & data) {
        for (auto & pushes : data.pushes)
            pushes.set_open_transaction_limit(left_open_limit);
    });
    const auto cluster_key = nodes_.enable_security();
    nodes_.add_user("soak", keys.ascii_public_key());
    use_handle_security({cluster_key, "soak", keys.ascii_private_key()});
    login_ = write_login_file(folder_, {cluster_key, "soak", keys.ascii_private_key()});
    for (auto * handle : {&changer_, &clients_[0], &clients_[1], &tag_writer_, &tag_reader_}) {
        handle->handle = open_road_handle(nodes_.uri(), options_.call_timeout_ms);
        if (handle->handle == nullptr) return false;
    }
    for (auto & pusher : pushers_) {
        pusher.handle = open_road_handle(nodes_.uri(), options_.call_timeout_ms);
        if (pusher.handle == nullptr) return false;
    }
    const auto users = open_planting_users(nodes_, cluster_key, options_.call_timeout_ms);
    intruder_.handle = users.without_rights;
    administrator_.handle = users.administering;
    return intruder_.handle != nullptr;
}

step_place road::place_of(yvo_handle_t handle, const round_plan & plan, std::string tag) const
{
    const auto & t = plan.table;
    return {handle,
            t.name,
            folder_,
            std::move(tag),
            {{t.first_second, 0}, {t.first_second + t.slots * t.slot_seconds, 0}}};
}

void road::run_client(yvo_handle_t handle, const round_plan & plan, std::size_t client,
                      std::vector<step_answer> & answers, start_line & line)
{
    line.wait();
    const auto & steps = plan.clients.at(client);
    const auto who = fmt::format("client {}", client + 1);
    for (std::size_t s = 0; s < steps.size(); ++s) {
        calls_.started(who, fmt::format("step {} ({})", s + 1, step_text(steps[s])));
        answers.push_back(run_step(
            place_of(handle, plan, fmt::format("{}_{}_{}", plan.round, client + 1, s + 1)), steps[s]));
    }
    calls_.ended(who);
}

void road::run_pusher(const round_plan & plan, std::size_t p, std::vector<step_answer> & answers,
                      start_line & line, std::latch & changed)
{
    line.wait();
    const auto & pusher = plan.pushers.at(p);
    const auto who = fmt::format("pusher {}", pusher.client);
    for (std::size_t s = 0; s < pusher.steps.size(); ++s) {
        if (s == pusher.after) changed.wait();
        calls_.started(who, fmt::format("step {} ({})", s + 1, step_text(pusher.steps[s])));
        answers.push_back(run_step(
            place_of(pushers_[p].handle, plan, fmt::format("{}_{}_{}", plan.round, pusher.client, s + 1)),
            pusher.steps[s]));
    }
    calls_.ended(who);
}

void road::run_changes(const round_plan & plan, std::vector<change_answer> & answers, start_line & line)
{
    line.wait();
    for (const auto & change : plan.changes) {
        std::this_thread::sleep_for(std::chrono::milliseconds{change.pause_ms});
        change_answer done{change, {}};
        done.answer.started_ns = steady_ns();
        const auto text = change_text(change, plan.table.name);
        calls_.started("the changing handle", text);
        if (change.what == definition_change::kind::set_ttl_call) {
            done.answer.code = yvo_ts_set_ttl(changer_.handle, plan.table.name.c_str(),
                                              static_cast<std::uint64_t>(change.ttl_s) * 1000);
        } else {
            yvo_query_result_t * result = nullptr;
            done.answer.code = yvo_query(changer_.handle, text.c_str(), &result);
            yvo_release(changer_.handle, result);
        }
        done.answer.ended_ns = steady_ns();
        done.answer.message = last_message(changer_.handle, done.answer.code);
        answers.push_back(std::move(done));
    }
    calls_.ended("the changing handle");
}

void road::settle(const round_plan & plan, round_answers & answers)
{
    closing_handle fresh{open_road_handle(nodes_.uri(), options_.call_timeout_ms)};
    if (fresh.handle == nullptr) {
        answers.problems.push_back("a fresh handle could not connect once the faults ended");
        return;
    }
    answers.ttl_before_settle = table_ttl_s(fresh.handle, plan.table.name);
    if (answers.ttl_before_settle < 0) {
        answers.problems.push_back(
            fmt::format("the time to live of {} could not be read once the faults ended ({})",
                        plan.table.name, last_message(fresh.handle, yvo_e_internal_local)));
        return;
    }
    if (every_change_answered_0(answers) && !puts_forged_marker(plan)) {
        client_step read;
        read.kind = step_kind::bulk_read;
        answers.fresh_read =
            run_step(place_of(fresh.handle, plan, fmt::format("{}_fresh", plan.round)), read);
    }
    const auto run = [&] {
        answers.settle.started_ns = steady_ns();
        answers.settle.code = yvo_ts_set_ttl(changer_.handle, plan.table.name.c_str(),
                                             static_cast<std::uint64_t>(answers.ttl_before_settle) * 1000);
        answers.settle.ended_ns = steady_ns();
        answers.settle.message = last_message(changer_.handle, answers.settle.code);
    };
    run();
    if (answers.settle.code == yvo_e_ok) return;
    // Refused while a transaction left open holds a bucket, or, in a round
    // whose faults stopped a client's move, while that client's marker may
    // still hold the table: run again, as a user told so would, once the
    // nodes ended the transaction, or once the handle takes the marker over
    // (a forged marker's refusal is an answer of its own: judge_round).
    std::optional<std::chrono::milliseconds> wait;
    if (answers.settle.message.find(held_by_left_open) != std::string::npos) wait = left_open_limit;
    if (const auto seconds = marker_taken_over_in_s(answers.settle.message);
        seconds && !plan.faults.faults.empty() && !puts_forged_marker(plan))
        wait = std::chrono::seconds{*seconds + 1};
    if (!wait) return;
    answers.settle_held = std::move(answers.settle);
    std::this_thread::sleep_for(*wait);
    run();
}

void road::read_back(const round_plan & plan, round_answers & answers)
{
    closing_handle fresh{open_road_handle(nodes_.uri(), options_.call_timeout_ms)};
    if (fresh.handle == nullptr) {
        answers.problems.push_back("a fresh handle could not connect for the read back");
        return;
    }
    const auto place = place_of(fresh.handle, plan, fmt::format("{}_back", plan.round));
    client_step read;
    read.kind = step_kind::select_rows;
    answers.read_back = run_step(place, read);
    read.kind = step_kind::bulk_read;
    answers.bulk_back = run_step(place, read);
    answers.ttl_after = table_ttl_s(fresh.handle, plan.table.name);
    answers.bucket_names = names_with_prefix(fresh.handle, fmt::format("..ts.{}.bkt.", plan.table.name));
    for (auto & problem : check_planted(administrator_.handle, nodes_, plan))
        answers.problems.push_back(std::move(problem));
}

judged_round road::run_round(const round_plan & plan, round_answers & answers)
{
    const auto & t = plan.table;
    const auto made =
        fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, k INT64, w INT64) SHARD_SIZE = {}s{}", t.name,
                    t.shard_ms / 1000, t.ttl_s == 0 ? "" : fmt::format(" TTL = {}s", t.ttl_s));
    if (const auto code = run_text(changer_.handle, made); code != yvo_e_ok) {
        judged_round failed;
        failed.differences.push_back(fmt::format("[road] {} answered 0x{:08X} \"{}\"", made, code,
                                                 last_message(changer_.handle, code)));
        failed.checks.insert("road");
        return failed;
    }
    answers.setup = run_step(place_of(changer_.handle, plan, fmt::format("{}_0", plan.round)), plan.setup);
    if (answers.setup.code != yvo_e_ok) return judge_round(plan, answers, options_.unchecked, call_bound());
    // Made before the changes, read once the round is done.
    const round_readers kept_readers{clients_[0].handle, t.name};
    for (auto & problem : plant_entries({intruder_.handle, administrator_.handle}, nodes_, plan))
        answers.problems.push_back(std::move(problem));

    answers.clients.resize(plan.clients.size());
    second_process process{folder_, plan.round};
    const auto last = plan.clients.size() - 1;
    if (!process.start(nodes_.uri(), login_, options_.call_timeout_ms,
                       place_of(nullptr, plan, fmt::format("{}_{}", plan.round, last + 1)),
                       plan.clients[last])) {
        answers.problems.push_back(fmt::format("the second process did not start: {}", process.failure()));
        return judge_round(plan, answers, options_.unchecked, call_bound());
    }
    set_faults(nodes_, plan.faults);
    freeze_lifter lifter{nodes_, plan, std::chrono::milliseconds{options_.call_timeout_ms * 3 / 2}};
    start_line line;
    std::thread first{[&] { run_client(clients_[0].handle, plan, 0, answers.clients[0], line); }};
    std::thread second{[&] { run_client(clients_[1].handle, plan, 1, answers.clients[1], line); }};
    answers.pushers.resize(plan.pushers.size());
    std::latch changed{1};
    std::vector<std::thread> pushing;
    for (std::size_t p = 0; p < plan.pushers.size(); ++p)
        pushing.emplace_back([&, p] { run_pusher(plan, p, answers.pushers[p], line, changed); });
    std::thread changes{[&] {
        run_changes(plan, answers.changes, line);
        changed.count_down();
    }};
    process.go();
    line.open();
    process_answers_ = 0;
    std::thread watching_process{[&] { process.follow(process_answers_); }};
    first.join();
    second.join();
    changes.join();
    for (auto & thread : pushing)
        thread.join();
    calls_.started("the road", "waiting for the second process to end");
    const bool finished = process.finish(answers.clients[last]);
    watching_process.join();
    if (!finished) answers.problems.push_back(fmt::format("the second process: {}", process.failure()));
    calls_.started("the road", "ending the faults");
    answers.freeze = lifter.stop();
    end_faults(nodes_, plan.faults);
    (void)nodes_.wait_for_requests_on_their_way(std::chrono::seconds{10});
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    calls_.started("the road", "the change run again (a fresh handle, the time to live, the change)");
    settle(plan, answers);
    calls_.started("the road", "the read back");
    read_back(plan, answers);
    calls_.started("the road", "the kept objects");
    const auto kept_plan = draw_kept_objects(options_.seed, plan.round, t.name);
    const auto kept_answers = run_kept_objects(kept_plan, clients_[0].handle, changer_.handle, folder_);
    // Apart from the faults, which meet the move's requests by their
    // messages and counts: the tag statements would take them.
    calls_.started("the road", "tags and FIND beside CREATE, DROP, ATTACH and DETACH");
    auto tag_findings = run_tags_beside_tables(tag_writer_.handle, tag_reader_.handle, options_.seed,
                                               plan.round, plan.table.name);
    calls_.ended("the road");
    time_calls_without_faults(plan, answers);
    auto judged = judge_round(plan, answers, options_.unchecked, call_bound());
    if (std::ranges::find(options_.unchecked, kept_objects_check) == options_.unchecked.end()) {
        auto kept =
            kept_readers.judge_after(place_of(nullptr, plan, {}).span, answers.read_back, call_bound());
        const auto judged_kept = judge_kept_objects(kept_plan, kept_answers, call_bound());
        kept.insert(kept.end(), judged_kept.begin(), judged_kept.end());
        if (!kept.empty()) {
            for (const auto & line : kept_plan_lines(kept_plan))
                judged.differences.push_back(fmt::format("[kept-objects] the plan: {}", line));
            judged.differences.insert(judged.differences.end(), kept.begin(), kept.end());
            judged.checks.insert(kept_objects_check);
        }
    }
    if (std::ranges::find(options_.unchecked, tags_beside_tables_check) == options_.unchecked.end())
        for (auto & finding : tag_findings) {
            judged.differences.push_back(std::move(finding));
            judged.checks.insert(tags_beside_tables_check);
        }
    ++steps_by_kind_[fmt::format("kept objects beside {}", kept_change_name(kept_plan))];
    count(plan, answers, judged);
    return judged;
}

void road::time_calls_without_faults(const round_plan & plan, const round_answers & answers)
{
    const auto add = [&](const step_answer & answer) {
        // A call the round did not come to.
        if (answer.ended_ns == 0) return;
        calls_without_faults_.add(std::chrono::duration_cast<std::chrono::milliseconds>(answer.took()));
    };
    for (const auto * answer : {&answers.setup, &answers.read_back, &answers.bulk_back})
        add(*answer);
    if (!plan.faults.faults.empty() || puts_forged_marker(plan)) return;
    for (const auto * group : {&answers.clients, &answers.pushers})
        for (const auto & client : *group)
            for (const auto & answer : client)
                add(answer);
    for (const auto & change : answers.changes)
        add(change.answer);
    add(answers.settle);
}

void road::count(const round_plan & plan, const round_answers & answers, const judged_round & judged)
{
    moved_rounds_ += judged.moved ? 1 : 0;
    for (const auto & check : judged.checks)
        ++rounds_by_check_[check];
    planted_rounds_ += plan.planted.empty() ? 0 : 1;
    for (std::size_t c = 0; c < plan.clients.size(); ++c)
        for (std::size_t s = 0; s < plan.clients[c].size() && s < answers.clients[c].size(); ++s) {
            ++steps_by_kind_[step_name(plan.clients[c][s].kind)];
            ++answers_by_code_[fmt::format("0x{:08X}", answers.clients[c][s].code)];
        }
    for (const auto & pusher : plan.pushers)
        for (const auto & step : pusher.steps)
            ++steps_by_kind_[fmt::format("{} (pusher)", step_name(step.kind))];
    for (const auto & change : answers.changes)
        ++steps_by_kind_[change_name(change.change)];
    for (const auto & f : plan.faults.faults)
        ++faults_set_[f.tally_name()];
    for (const auto & entry : plan.planted)
        ++planted_[planted_name(entry)];
}

void road::print_tally(double seconds, std::uint64_t rounds, bool found) const
{
    fmt::print(
        "clients road, seed {}, {} node{}: {} rounds in {:.0f} s ({} moved rows, {} with entries put under "
        "the table's names), {}\n",
        options_.seed, options_.nodes, options_.nodes == 1 ? "" : "s", rounds, seconds, moved_rounds_,
        planted_rounds_, found ? "a fault found" : "no fault found");
    const auto counts = [](const char * label, const std::map<std::string, std::uint64_t> & counted) {
        fmt::print("  {}:", label);
        for (const auto & [name, n] : counted)
            fmt::print(" {} {};", name, n);
        fmt::print("\n");
    };
    counts("steps", steps_by_kind_);
    counts("answers", answers_by_code_);
    counts("faults set", faults_set_);
    counts("entries another user put", planted_);
    if (!options_.unchecked.empty())
        fmt::print("  left unchecked: {}\n", fmt::join(options_.unchecked, ", "));
    if (!rounds_by_check_.empty()) counts("rounds that found something, by check", rounds_by_check_);
    std::fflush(stdout);
}

void print_round(const round_plan & plan, const round_answers & answers, const test::time_bound & call_bound)
{
    for (const auto & line : plan_lines(plan))
        fmt::print("    {}\n", line);
    const auto answer = [](const step_answer & a) {
        return fmt::format("0x{:08X}{} ({} ms{})", a.code,
                           a.message.empty() ? "" : fmt::format(" \"{}\"", a.message),
                           std::chrono::duration_cast<std::chrono::milliseconds>(a.took()).count(),
                           a.rows.empty() ? "" : fmt::format(", {} rows", a.rows.size()));
    };
    for (std::size_t c = 0; c < answers.clients.size(); ++c)
        for (std::size_t s = 0; s < answers.clients[c].size(); ++s)
            fmt::print("    client {} step {} answered {}\n", c + 1, s + 1, answer(answers.clients[c][s]));
    for (std::size_t p = 0; p < answers.pushers.size(); ++p)
        for (std::size_t s = 0; s < answers.pushers[p].size(); ++s)
            fmt::print("    pusher {} step {} answered {}\n", plan.pushers[p].client, s + 1,
                       answer(answers.pushers[p][s]));
    for (const auto & change : answers.changes)
        fmt::print("    {} answered {}\n", change_text(change.change, plan.table.name),
                   answer(change.answer));
    if (answers.settle_held.ended_ns != 0)
        fmt::print("    the change run again was refused first, {}\n", answer(answers.settle_held));
    fmt::print(
        "    the change run again (time to live {} s) answered {}; the table's time to live then {} s\n",
        answers.ttl_before_settle, answer(answers.settle), answers.ttl_after);
    fmt::print("    each call within its bound of {}\n", test::bound_text(call_bound));
    std::fflush(stdout);
}

} // namespace

int run_clients_road(const clients_options & options)
{
    if (const auto unknown = unknown_checks(options.unchecked); !unknown.empty()) {
        fmt::print("soak_faults: no check is named {}; the checks: ", fmt::join(unknown, ", "));
        for (const auto & check : road_checks())
            fmt::print("\n  {}: {}", check.name, check.what);
        fmt::print("\n");
        return 2;
    }
    fmt::print(
        "soak_faults --clients: seed {}, {} node{}, rounds from {}{}, {} s, calls time out after {} ms\n",
        options.seed, options.nodes, options.nodes == 1 ? "" : "s", options.first_round,
        options.rounds == 0 ? std::string{} : fmt::format(" ({} of them)", options.rounds), options.seconds,
        options.call_timeout_ms);
    std::fflush(stdout);
    const auto started = road_clock::now();
    test_node::cluster nodes{{.nodes = options.nodes}};
    nodes.set_system_values({.replication_factor = 1});
    nodes.keep_request_log(false);
    const auto folder = test::make_temporary_folder(fmt::format("yvo-clients-{}", options.seed));
    bool found = false;
    std::uint64_t ran = 0;
    {
        road soak{options, nodes, folder};
        if (!soak.start()) {
            fmt::print("soak_faults: the road's handles cannot connect to the test cluster\n");
            use_handle_security({});
            return 2;
        }
        std::uint64_t round = options.first_round;
        hang_watch watch{hung_round, [&](std::uint64_t number, const std::string & what) {
                             fmt::print(
                                 "FAULT found by round {}, seed {}: the round has not ended after {} s ({}; "
                                 "the calls under way: {})\n  replay: {}\n",
                                 number, options.seed, hung_round.count(), what, soak.under_way(),
                                 round_replay_command(options, number));
                         }};
        const auto out_of_time = [&] {
            return (options.seconds != 0 &&
                    road_clock::now() - started >= std::chrono::seconds{options.seconds}) ||
                   (options.rounds != 0 && ran >= options.rounds);
        };
        std::vector<std::uint64_t> found_by;
        while ((!found || options.keep_going) && !out_of_time()) {
            const auto plan = draw_round(options.seed, round, options.nodes, options.call_timeout_ms);
            note_operation_for_signals(fmt::format("round {} of the clients road, seed {}; replay: {}", round,
                                                   options.seed, round_replay_command(options, round)));
            watch.started(round, fmt::format("faults in force: {}", plan.faults.text()));
            round_answers answers;
            const auto round_started = road_clock::now();
            const auto judged = soak.run_round(plan, answers);
            const auto round_took = std::chrono::duration<double>(road_clock::now() - round_started).count();
            const auto & differences = judged.differences;
            watch.ended();
            ++ran;
            if (options.verbose || !differences.empty()) {
                fmt::print("round {} ({:.1f} s){}\n", round, round_took,
                           differences.empty() ? "" : ": FAULT");
                print_round(plan, answers, soak.call_bound());
            }
            if (!differences.empty()) {
                found = true;
                found_by.push_back(round);
                fmt::print("FAULT found by round {}, seed {} ({}):\n", round, options.seed,
                           judged.moved ? "a change of the time to live moved rows"
                                        : "no change of the time to live moved rows");
                for (const auto & line : differences)
                    fmt::print("  {}\n", line);
                fmt::print("  replay: {}\n", round_replay_command(options, round));
                std::fflush(stdout);
            }
            ++round;
        }
        soak.print_tally(std::chrono::duration<double>(road_clock::now() - started).count(), ran, found);
        if (!found_by.empty()) fmt::print("  rounds that found something: {}\n", fmt::join(found_by, ", "));
    }
    use_handle_security({});
    std::error_code ignored;
    if (!found) std::filesystem::remove_all(folder, ignored);
    return found ? 1 : 0;
}

} // namespace yvo::soak

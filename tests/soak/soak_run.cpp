#include "soak/soak_run.hpp"

#include "soak/beside_kept_rollbacks.hpp"
#include "soak/call_bound.hpp"
#include "soak/fatal_signal_note.hpp"
#include "soak/fault_schedule.hpp"
#include "soak/handle_security.hpp"
#include "soak/hang_watch.hpp"
#include "soak/operations.hpp"
#include "soak/purge_round.hpp"
#include "soak/read_back.hpp"
#include "soak/report.hpp"
#include "soak/starting_state.hpp"
#include "soak/tag_fault_rounds.hpp"

#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"
#include "support/temporary_folder.hpp"
#include "support/time_bound.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace yvo::soak {

namespace {

using soak_clock = std::chrono::steady_clock;

// A call past this has hung: the run cannot go on, and says so.
constexpr std::chrono::seconds hung_call{120};

// The command that replays a run up to operation `last`, with no limit of
// time: a run of the default length would stop a long replay short of it.
std::string replay_command(const soak_options & options, std::uint64_t last)
{
    std::string only;
    for (const auto & name : options.only)
        only += (only.empty() ? " --only " : ",") + name;
    for (const auto & word : options.without)
        only += fmt::format(" --without '{}'", word);
    if (options.changes_beside_reads != soak_options{}.changes_beside_reads)
        only += fmt::format(" --changes-beside-reads {}", fmt::join(options.changes_beside_reads, ","));
    if (options.enciphered) only += " --enciphered";
    return fmt::format("soak_faults --seed {} --operations {} --seconds 0 --timeout-ms {}{}", options.seed,
                       last, options.call_timeout_ms, only);
}

// Gives the handle the soak's time-out and wait, exactly: a value the handle
// refuses (under 1000 ms) or cuts (to whole seconds) would leave its calls
// bounded by another time-out than the one the run judges them by, and a
// silent node would then hold a call for the handle's default of minutes.
bool set_handle_waits(yvo_handle_t handle, int call_timeout_ms)
{
    const int wait = stabilization_wait_ms(call_timeout_ms);
    const yvo_error_t set = yvo_option_set_timeout(handle, call_timeout_ms);
    int taken = 0;
    (void)yvo_option_get_timeout(handle, &taken);
    if (set != yvo_e_ok || taken != call_timeout_ms) {
        fmt::print(
            "soak_faults: the handle does not take a time-out of {} ms (0x{:08X}; it holds {} ms); give "
            "--timeout-ms in whole seconds, at least 1000\n",
            call_timeout_ms, set, taken);
        return false;
    }
    if (const yvo_error_t code = yvo_option_set_stabilization_max_wait(handle, wait); code != yvo_e_ok) {
        fmt::print("soak_faults: the handle does not take a stabilisation wait of {} ms (0x{:08X})\n", wait,
                   code);
        return false;
    }
    return true;
}

// "0x00000000 or 0xB2000049"
std::string answers_text(const std::vector<yvo_error_t> & codes)
{
    std::string out;
    for (const auto code : codes)
        out += fmt::format("{}0x{:08X}", out.empty() ? "" : " or ", code);
    return out;
}

std::filesystem::path scratch_folder(std::uint64_t seed)
{
    return yvo::test::make_temporary_folder(fmt::format("yvo-soak-{}", seed));
}

// On a plain cluster an earlier bare result a node plays back in answer to a
// carrier request is, for the client, the node's own answer, so the calls
// it reaches take their outcome from the read back. Enciphered, the client
// refuses it, and every answer is checked. The handles log in as a
// superuser of the cluster's own.
struct link_security
{
    link_security(test_node::cluster & nodes, bool enciphered)
    {
        if (!enciphered) {
            count_forged_answers([&nodes] { return nodes.bare_results_played_back(); });
            return;
        }
        crypto::key_pair keys;
        keys.generate();
        const auto cluster_key = nodes.enable_security();
        nodes.add_user("soak", keys.ascii_public_key());
        use_handle_security({cluster_key, "soak", keys.ascii_private_key()});
    }
    ~link_security()
    {
        count_forged_answers({});
        use_handle_security({});
    }
    link_security(const link_security &) = delete;
    link_security & operator=(const link_security &) = delete;
};

} // namespace

int run_soak(const soak_options & options)
{
    fmt::print("soak_faults: seed {}, {} s, {} operations at most, calls time out after {} ms{}\n",
               options.seed, options.seconds, options.operations, options.call_timeout_ms,
               options.enciphered ? ", enciphered" : "");
    std::fflush(stdout);
    const auto started = soak_clock::now();
    test_node::cluster nodes{{.nodes = 3}};
    nodes.set_system_values({.replication_factor = 1});
    // The node logs every request it reads; a soak of hours would keep them all.
    nodes.keep_request_log(false);
    const link_security forged{nodes, options.enciphered};
    yvo_handle_t handle = nullptr;
    yvo_open(&handle, yvo_p_tcp);
    if (!secure_handle(handle) || yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) {
        fmt::print("soak_faults: cannot connect to the test cluster\n");
        return 2;
    }
    yvo_handle_t second = nullptr;
    yvo_open(&second, yvo_p_tcp);
    if (!secure_handle(second) || yvo_connect(second, nodes.uri().c_str()) != yvo_e_ok) {
        fmt::print("soak_faults: cannot connect the second handle to the test cluster\n");
        yvo_close(second);
        yvo_close(handle);
        return 2;
    }
    if (!set_handle_waits(handle, options.call_timeout_ms) ||
        !set_handle_waits(second, options.call_timeout_ms)) {
        yvo_close(second);
        yvo_close(handle);
        return 2;
    }

    const auto folder = scratch_folder(options.seed);
    table_model model;
    entry_model entries;
    random_source chance{options.seed};
    soak_context context{nodes,        handle, folder,
                         model,        chance, {"t0", "t1", "t2", "t3"},
                         options.only, second, options.changes_beside_reads,
                         entries};
    if (const auto failed = make_starting_state(context); !failed.empty()) {
        fmt::print("soak_faults: {}\n", failed);
        return 2;
    }

    tally counts;
    median_call calls;
    hang_watch watch{hung_call, [&](std::uint64_t number, const std::string & faults) {
                         fmt::print(
                             "FAULT found by operation {}, seed {}: the call has not returned after {} s "
                             "({})\n  faults in force: {}\n  replay: {}\n",
                             number, options.seed, hung_call.count(), noted_call(), faults,
                             replay_command(options, number));
                     }};
    const int read_timeout_ms = std::max(options.call_timeout_ms * 20, 10'000);
    bool found = false;
    const auto out_of_time = [&] {
        return (options.seconds != 0 &&
                soak_clock::now() - started >= std::chrono::seconds{options.seconds}) ||
               (options.operations != 0 && counts.operations >= options.operations);
    };
    while (!found && !out_of_time()) {
        const auto faults = draw_faults(chance, nodes.size(), options.call_timeout_ms, options.without);
        ++counts.rounds;
        if (!faults.operations.empty()) ++counts.decided_commit_rounds;
        for (const auto & f : faults.faults)
            ++counts.by_fault[f.tally_name()];
        set_faults(nodes, faults);
        context.under_faults = !faults.faults.empty();
        std::vector<numbered_result> round;
        const bool purge_round = faults.operations.empty() && draws_purge(context);
        const auto in_round = faults.operations.empty() && !purge_round ? chance.between(1, 3) : 1;
        // Runs one operation and checks what it answered; true when it found
        // a fault.
        const auto run_step = [&](std::uint64_t number, const std::function<operation_result()> & run) {
            watch.started(number, faults.text());
            note_operation_for_signals(fmt::format("operation {}, seed {} (faults in force: {}); replay: {}",
                                                   number, options.seed, faults.text(),
                                                   replay_command(options, number)));
            round.push_back({number, run()});
            watch.ended();
            // A request held on its way past the call's time-out is carried
            // out once its delay is over, after the call answered: the model
            // takes a write as done or not by the time its call ends, so the
            // next operation waits until the held request is carried out.
            // A write that answered "not applied" and lands then is still
            // caught by the read back.
            if (const auto held = held_past_time_out(faults, options.call_timeout_ms); held.count() != 0)
                (void)nodes.wait_for_requests_on_their_way(held + std::chrono::seconds{10});
            auto & last = round.back().result;
            ++counts.by_operation[last.kind];
            ++counts.by_claim[last.reply.forged ? "unknown: a bare result played back"
                                                : outcome_text(last.claimed)];
            if (options.verbose) print_operation(round.back(), faults);
            if (!faults.answers.empty() && !last.reply.forged &&
                std::ranges::find(faults.answered_kinds, last.kind) != faults.answered_kinds.end())
                if (std::ranges::find(faults.answers, last.reply.code) == faults.answers.end())
                    last.problems.push_back(fmt::format(
                        "{} answered 0x{:08X} \"{}\" under faults after which it may answer only {}",
                        last.kind, last.reply.code, last.reply.message, answers_text(faults.answers)));
            if (const auto over = test::exceeded(
                    last.reply.took, allowed_time(options.call_timeout_ms, calls, "the run's median call"));
                !over.empty())
                last.problems.push_back(fmt::format("the call {}: past its time-out and retries", over));
            calls.add(last.reply.took);
            auto files = leftover_files(folder);
            last.problems.insert(last.problems.end(), files.begin(), files.end());
            if (last.problems.empty()) return false;
            end_faults(nodes, faults);
            print_fault(options.seed, fmt::format("operation {}", number), faults, round, last.problems,
                        replay_command(options, number));
            return true;
        };
        for (std::int64_t k = 0; k < in_round && !out_of_time() && !found; ++k) {
            const auto number = ++counts.operations;
            found = run_step(number, [&] {
                return purge_round ? purge_everything(context, number)
                                   : drawn_operation(context, number, faults.operations);
            });
        }
        // The round's operations that follow, under the number of the last.
        for (const auto & name : faults.then)
            if (!found && !out_of_time() && runs_operation(context, name))
                found = run_step(counts.operations,
                                 [&] { return named_operation(context, counts.operations, name); });
        if (found) break;
        end_faults(nodes, faults);
        context.under_faults = false;
        // A request held on its way past its call's answer (an answer that
        // says it may have been done) is carried out when its wait ends,
        // whatever the faults: read back before it, the model would settle
        // on a state it changes after.
        (void)nodes.wait_for_requests_on_their_way(std::chrono::seconds{10});
        // A node that resumed carries out what it held.
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        // A stop a node held while its faults lasted took it out of the ring.
        start_stopped_nodes(context);
        watch.started(counts.operations, "none (the faults ended)");
        // Another client uses what the round's answers said may stand while
        // the run's handle still keeps the rollbacks some node missed.
        if (keeps_rollbacks(handle)) {
            round.push_back({counts.operations, use_what_may_stand(context, counts.operations)});
            ++counts.by_operation[round.back().result.kind];
            ++counts.by_claim[outcome_text(round.back().result.claimed)];
            if (options.verbose) print_operation(round.back(), faults);
        }
        // The rollbacks a node missed go out again before the read back,
        // those of the second handle's calls too.
        (void)settle_kept_rollbacks(handle, read_timeout_ms);
        (void)settle_kept_rollbacks(second, read_timeout_ms);
        if (purge_round && !round.empty()) {
            note_operation_for_signals(fmt::format("the read back after the purge of operation {}, seed {}; "
                                                   "replay: {}",
                                                   counts.operations, options.seed,
                                                   replay_command(options, counts.operations)));
            const auto purged = settle_purge(context, round.back().result, read_timeout_ms);
            if (!purged.empty()) {
                watch.ended();
                print_fault(options.seed,
                            fmt::format("the read back after the purge of operation {}", counts.operations),
                            faults, round, purged, replay_command(options, counts.operations));
                found = true;
                break;
            }
        }
        note_operation_for_signals(fmt::format("the read back after operation {}, seed {}; replay: {}",
                                               counts.operations, options.seed,
                                               replay_command(options, counts.operations)));
        const auto differences = compare_with_model(context, read_timeout_ms);
        watch.ended();
        if (!differences.empty()) {
            print_fault(options.seed, fmt::format("the read back after operation {}", counts.operations),
                        faults, round, differences, replay_command(options, counts.operations));
            found = true;
        }
    }
    yvo_close(second);
    yvo_close(handle);
    print_tally(options.seed, counts, std::chrono::duration<double>(soak_clock::now() - started).count(),
                found);
    std::error_code ignored;
    if (!found) std::filesystem::remove_all(folder, ignored);
    return found ? 1 : 0;
}

} // namespace yvo::soak

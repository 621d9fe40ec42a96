#include "soak/purge_round.hpp"

#include "soak/operations.hpp"
#include "soak/read_back.hpp"
#include "soak/starting_state.hpp"

#include "node/stores/stores.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::soak {

namespace {

// Each node's budget for each of the purge's three broadcasts.
constexpr int purge_timeout_ms = 2'000;

operation_result run_purge(soak_context & context, std::string statement)
{
    operation_result out;
    out.kind = "yvo_purge_all";
    out.statement = std::move(statement);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] { return yvo_purge_all(context.handle, purge_timeout_ms); });
    out.claimed = entry_claim(out.reply.code);
    return out;
}

// The nodes left with migration and replication stopped, after an answer
// that says of none that it may be: every purge restarts them.
void check_migration_runs(soak_context & context, const std::string & after,
                          std::vector<std::string> & problems)
{
    for (std::size_t n = 0; n < context.nodes.size(); ++n) {
        bool stopped = false;
        context.nodes.change_stores([&](test_node::stores & data) {
            stopped = data.admin.at(n).with_contents(
                [](test_node::admin_store::contents & store) { return store.migration_stopped; });
        });
        if (stopped)
            problems.push_back(
                fmt::format("node {} is left with migration and replication stopped after {}", n, after));
    }
}

} // namespace

bool draws_purge(soak_context & context)
{
    const auto & only = context.only;
    if (only.empty()) return context.chance.chance(2);
    return std::ranges::find(only, "purge") != only.end() && context.chance.chance(50);
}

operation_result purge_everything(soak_context & context, std::uint64_t)
{
    return run_purge(context, fmt::format("yvo_purge_all({})", purge_timeout_ms));
}

std::vector<std::string> settle_purge(soak_context & context, const operation_result & purge,
                                      int read_timeout_ms)
{
    // A plain failure purged nothing and stopped nothing: the models stay
    // the truth, and the read back after the round compares every table
    // and entry with them.
    std::vector<std::string> problems;
    const auto answered = fmt::format("a purge that answered 0x{:08X}", purge.reply.code);
    if (purge.claimed == outcome::not_applied) {
        check_migration_runs(context, answered, problems);
        return problems;
    }
    const bool purged = purge.claimed == outcome::applied;
    if (purged) check_migration_runs(context, answered, problems);
    if (!problems.empty()) return problems;
    problems = compare_purged(context, read_timeout_ms, purged);
    if (!purged && problems.empty()) {
        const auto again = run_purge(context, "yvo_purge_all once the faults ended");
        if (again.reply.code != yvo_e_ok)
            problems.push_back(fmt::format("yvo_purge_all without faults answered 0x{:08X} \"{}\"",
                                           again.reply.code, again.reply.message));
        else
            problems = compare_purged(context, read_timeout_ms, true);
        if (problems.empty())
            check_migration_runs(context, "a purge without faults that answered success", problems);
    }
    if (!problems.empty()) return problems;
    context.model.forget_tables();
    context.entries = entry_model{};
    if (auto failed = make_starting_state(context); !failed.empty())
        problems.push_back("after the purge, " + failed);
    return problems;
}

} // namespace yvo::soak

#include "soak/clients/ttl_phases.hpp"

#include "soak/clients/round_plan.hpp"
#include "soak/random.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace yvo::soak {

namespace {

constexpr std::int64_t one_day_s = 86'400;
// The step numbers of the rows' keys of the steps drawn here: past any the
// road's draw gives (and so past the ranges its UPDATE and DELETE aim at).
constexpr int first_import_step = 900;
constexpr int first_async_step = 950;

// What the handle's next call says (after the name of the function) when
// an asynchronous client push failed after its call returned.
constexpr std::string_view async_failure = "An asynchronous client push of this handle failed";

// `none`: whether a change may remove the time to live (a round whose
// draw put a blob under the bucket name that gives may not).
std::vector<definition_change> ttl_changes(random_source & chance, std::int64_t ttl, bool none)
{
    std::vector<definition_change> changes;
    const auto count = chance.between(1, 4);
    for (std::int64_t n = 0; n < count; ++n) {
        definition_change change;
        change.pause_ms = static_cast<int>(chance.between(0, n == 0 ? 15 : 10));
        change.ttl_s = chance.chance(15)
                           ? ttl
                           : chance.pick(std::vector<std::int64_t>{one_day_s, 7 * one_day_s, 30 * one_day_s});
        if (none && ttl != 0 && chance.chance(10)) change.ttl_s = 0;
        // yvo_ts_set_ttl alone takes none.
        change.what = change.ttl_s == 0 || chance.chance(50) ? definition_change::kind::set_ttl_call
                                                             : definition_change::kind::set_ttl_statement;
        ttl = change.ttl_s;
        changes.push_back(change);
    }
    return changes;
}

// New rows of the shared region, at one time often (their order is
// checked).
client_step shared_rows(random_source & chance, const round_table & table, step_kind kind, int client,
                        int number, std::int64_t most)
{
    client_step step;
    step.kind = kind;
    step.pause_us = chance.chance(50) ? 0 : chance.between(0, 4'000);
    const auto slot_second = [&] {
        return table.first_second + static_cast<std::int64_t>(chance.below(table.slots)) * table.slot_seconds;
    };
    std::int64_t second = slot_second();
    const auto rows = chance.between(1, most);
    for (std::int64_t r = 0; r < rows; ++r) {
        if (chance.chance(40)) second = slot_second();
        const auto k = key_of(client, number, static_cast<std::size_t>(r));
        step.rows.push_back({second, 0, k, k});
    }
    return step;
}

void insert_at_random(random_source & chance, std::vector<client_step> & steps, client_step step)
{
    const auto at = static_cast<std::ptrdiff_t>(chance.below(steps.size() + 1));
    steps.insert(steps.begin() + at, std::move(step));
}

} // namespace

void draw_ttl_phase(std::uint64_t seed, round_plan & plan)
{
    random_source chance{(seed ^ 0x6A09E667BB67AE85ull) * 0x9E3779B97F4A7C15ull + plan.round};
    const bool none = plan.table.ttl_s == 0 || std::ranges::any_of(plan.changes, [](const auto & change) {
                          return (change.what == definition_change::kind::set_ttl_statement ||
                                  change.what == definition_change::kind::set_ttl_call) &&
                                 change.ttl_s == 0;
                      });
    if (chance.chance(45)) plan.changes = ttl_changes(chance, plan.table.ttl_s, none);
    for (std::size_t c = 0; c < plan.clients.size(); ++c) {
        const int client = static_cast<int>(c + 1);
        auto & steps = plan.clients[c];
        if (chance.chance(50)) {
            const auto imports = chance.between(1, 2);
            for (std::int64_t n = 0; n < imports; ++n)
                insert_at_random(chance, steps,
                                 shared_rows(chance, plan.table, step_kind::import_plain, client,
                                             first_import_step + static_cast<int>(n), 8));
        }
        if (chance.chance(35)) {
            insert_at_random(
                chance, steps,
                shared_rows(chance, plan.table, step_kind::push_async_client, client, first_async_step, 12));
            client_step wait;
            wait.kind = step_kind::wait_pushes;
            steps.push_back(wait);
        }
    }
}

async_landing async_client_landing(const std::vector<step_answer> & answers, std::size_t s)
{
    async_landing out;
    if (s + 1 >= answers.size()) {
        out.ended_ns = std::numeric_limits<std::int64_t>::max();
        return out;
    }
    const auto & next = answers[s + 1];
    out.ended_ns = next.ended_ns;
    const bool reported = next.code != yvo_e_ok && next.message.find(async_failure) != std::string::npos;
    out.claimed = answers[s].code == yvo_e_ok && !reported ? outcome::applied : outcome::unknown;
    return out;
}

} // namespace yvo::soak

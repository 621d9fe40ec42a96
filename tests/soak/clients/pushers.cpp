#include "soak/clients/pushers.hpp"

#include "soak/clients/round_plan.hpp"
#include "soak/random.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace yvo::soak {

namespace {

// The pushers' client numbers follow the road's clients.
constexpr int first_pusher = static_cast<int>(clients_per_round) + 1;

std::vector<client_step> drawn_steps(random_source & chance, const round_table & table, int client)
{
    struct weighted
    {
        step_kind kind;
        bool fast;
        unsigned weight;
    };
    static const std::vector<weighted> kinds = {
        {step_kind::push_drop, true, 3},           {step_kind::push_drop, false, 2},
        {step_kind::push_upsert, true, 2},         {step_kind::push_upsert, false, 2},
        {step_kind::push_fast, false, 1},          {step_kind::push_async, false, 1},
        {step_kind::push_transactional, false, 1},
    };
    unsigned total = 0;
    for (const auto & k : kinds)
        total += k.weight;
    const auto slot_second = [&](std::int64_t slot) {
        return table.first_second + slot * table.slot_seconds;
    };
    const auto drawn_slot = [&] { return static_cast<std::int64_t>(chance.below(table.slots)); };
    std::vector<client_step> steps;
    const auto count = chance.between(3, 10);
    for (int number = 1; number <= count; ++number) {
        auto roll = static_cast<unsigned>(chance.below(total));
        const weighted * picked = &kinds.front();
        for (const auto & k : kinds) {
            if (roll < k.weight) {
                picked = &k;
                break;
            }
            roll -= k.weight;
        }
        client_step step;
        step.kind = picked->kind;
        step.value = picked->fast ? 1 : 0;
        step.pause_us = chance.chance(50) ? 0 : chance.between(0, 3'000);
        const auto rows = static_cast<std::size_t>(chance.between(1, 12));
        if (step.kind == step_kind::push_drop || step.kind == step_kind::push_upsert) {
            // Distinct times of its own lane, in time order.
            std::map<std::pair<std::int64_t, std::int64_t>, step_row> chosen;
            for (std::size_t tries = 0; chosen.size() < rows && tries < rows * 4; ++tries) {
                const auto second = slot_second(drawn_slot());
                const auto place = static_cast<std::int64_t>(chance.below(own_times_per_slot));
                chosen.emplace(std::pair{second, client * lane_ns + place},
                               step_row{second, client * lane_ns + place, 0, 0});
            }
            for (auto & [time, row] : chosen) {
                row.k = row.w = key_of(client, number, step.rows.size());
                step.rows.push_back(row);
            }
        } else {
            std::int64_t slot = drawn_slot();
            for (std::size_t r = 0; r < rows; ++r) {
                if (chance.chance(40)) slot = drawn_slot();
                const auto k = key_of(client, number, r);
                step.rows.push_back({slot_second(slot), 0, k, k});
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace

std::vector<pusher_steps> draw_pushers(std::uint64_t seed, std::uint64_t round, const round_table & table)
{
    random_source chance{(seed ^ 0x5D1CE7A8B3F04C29ull) * 0x9E3779B97F4A7C15ull + round};
    std::vector<pusher_steps> pushers;
    if (!chance.chance(50)) return pushers;
    for (std::size_t p = 0; p < pushers_per_round; ++p) {
        pusher_steps one;
        one.client = first_pusher + static_cast<int>(p);
        one.steps = drawn_steps(chance, table, one.client);
        one.after =
            static_cast<std::size_t>(chance.between(1, static_cast<std::int64_t>(one.steps.size()) - 1));
        pushers.push_back(std::move(one));
    }
    return pushers;
}

} // namespace yvo::soak

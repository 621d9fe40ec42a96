#include "soak/writes/call_bounds.hpp"

#include <fmt/format.h>

namespace yvo::soak::writes {

namespace {

using std::chrono::nanoseconds;

constexpr std::chrono::seconds any_call{10};
constexpr double median_calls = 100;
// A truncating push over more shards than this takes a share of the
// baseline, ten times over.
constexpr std::int64_t many_shards = 1'000;
constexpr double baseline_shares = 10;
// The baseline push: one row at 1975-01-01, truncating 1970-01-01 to
// 1980-01-01 in daily shards.
constexpr std::int64_t day = 86'400;
constexpr second_range baseline_range{0, 315'532'800};
constexpr std::int64_t baseline_row_second = 157'766'400;

std::int64_t shards_crossed(const std::vector<second_range> & ranges, std::int64_t shard_seconds)
{
    std::int64_t shards = 0;
    for (const auto & range : ranges)
        shards += (range.to - range.from) / shard_seconds + 1;
    return shards;
}

const std::int64_t baseline_shards = shards_crossed({baseline_range}, day);

} // namespace

nanoseconds call_bounds::baseline_shard_cost(yvo_handle_t handle, const std::filesystem::path & folder)
{
    step push;
    push.kind = step_kind::push;
    push.table = baseline_table;
    push.columns = {{"a", column_kind::int64}};
    push.rows = {{baseline_row_second, {cell{std::int64_t{1}}}}};
    push.mode = yvo_exp_batch_push_truncate;
    push.ranges = {baseline_range};
    if (!baseline_made_) {
        step create;
        create.kind = step_kind::create_table;
        create.table = baseline_table;
        create.columns = push.columns;
        create.shard_seconds = day;
        baseline_made_ = run(handle, create, folder, 0).code == yvo_e_ok;
    }
    const auto pushed = run(handle, push, folder, 0);
    // A baseline that failed gives no share: the step then shows as slow,
    // with the baseline's share at nothing.
    if (pushed.code != yvo_e_ok) return nanoseconds{0};
    return nanoseconds{pushed.took} / baseline_shards;
}

test::time_bound call_bounds::of(const step & s, const table_states & model, yvo_handle_t handle,
                                 const std::filesystem::path & folder)
{
    test::time_bound out{.baselines = {{median_calls, median(),
                                        fmt::format("the road's median call of {} so far", calls_.calls())}},
                         .margin = any_call};
    const auto table = model.find(s.table);
    if (s.kind != step_kind::push || s.mode != yvo_exp_batch_push_truncate || table == model.end() ||
        !table->second.exists)
        return out;
    const auto shards = shards_crossed(s.ranges, table->second.shard_seconds);
    if (shards <= many_shards) return out;
    const auto cost = baseline_shard_cost(handle, folder);
    out.baselines.push_back(
        {baseline_shares, cost * shards,
         fmt::format("{} shards at {:.1f} us a shard, as a truncating push over {} daily shards took just "
                     "before it",
                     shards, std::chrono::duration<double, std::micro>(cost).count(), baseline_shards)});
    return out;
}

void beside_each_other(test::time_bound & first, test::time_bound & second)
{
    const auto first_limit = first.limit();
    first.waits += second.limit();
    first.waits_are = "the bound of the step run at once with it";
    second.waits += first_limit;
    second.waits_are = first.waits_are;
}

} // namespace yvo::soak::writes

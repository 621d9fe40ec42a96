// The calls that erase a table's stored data, on the tables of the soak's
// own that hold no rows (the times-to-live tables), so that whatever they
// erase is nothing the model holds: yvo_ts_expire_by_size and
// yvo_ts_corrupt_table may answer anything there, and the read back after
// the round finds the other tables untouched. The bucket nukes remove a
// bucket the soak adds to such a table just before: a success says it is
// gone, a plain failure that it stands, an answer that the outcome is
// unknown either.

#include "soak/operations.hpp"

#include <fmt/format.h>

namespace yvo::soak {

namespace {

operation_result bucket_nuke(soak_context & context, const std::string & table)
{
    const bool by_id = context.chance.chance(50);
    const std::int64_t start = 86'400 * context.chance.between(1, 4);
    const std::string bucket = fmt::format("..ts.{}.bkt.{:018}", table, start);
    context.nodes.tables().add_bucket(bucket);
    operation_result out;
    out.kind = by_id ? "yvo_ts_bucket_nuke_by_id" : "yvo_ts_bucket_nuke_by_name";
    out.statement = by_id ? fmt::format("yvo_ts_bucket_nuke_by_id({})", bucket)
                          : fmt::format("yvo_ts_bucket_nuke_by_name({}, {})", table, start);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return by_id ? yvo_ts_bucket_nuke_by_id(context.handle, bucket.c_str())
                     : yvo_ts_bucket_nuke_by_name(context.handle, table.c_str(), start);
    });
    out.claimed = entry_claim(out.reply.code);
    const bool stands = context.nodes.tables().has_bucket(bucket);
    if (out.claimed == outcome::applied && stands)
        out.problems.push_back(
            fmt::format("{} answered 0x{:08X} and bucket {} stands", out.kind, out.reply.code, bucket));
    if (out.claimed == outcome::not_applied && !stands)
        out.problems.push_back(fmt::format("{} answered 0x{:08X} \"{}\", which says nothing was done, and "
                                           "bucket {} is gone",
                                           out.kind, out.reply.code, out.reply.message, bucket));
    return out;
}

} // namespace

operation_result table_erase(soak_context & context, std::uint64_t)
{
    const auto & table = context.chance.pick(ttl_tables);
    const auto roll = context.chance.below(4);
    if (roll < 2) return bucket_nuke(context, table);
    operation_result out;
    if (roll == 2) {
        const auto size = static_cast<std::uint64_t>(context.chance.between(0, 1 << 20));
        out.kind = "yvo_ts_expire_by_size";
        out.statement = fmt::format("yvo_ts_expire_by_size({}, {})", table, size);
        note_call(out.statement);
        out.reply = timed_call(context.handle,
                               [&] { return yvo_ts_expire_by_size(context.handle, table.c_str(), size); });
    } else {
        const auto kind = static_cast<std::uint32_t>(context.chance.between(0, 255));
        const yvo_ts_range_t range{{0, 0}, {1'000'000, 0}};
        out.kind = "yvo_ts_corrupt_table";
        out.statement = fmt::format("yvo_ts_corrupt_table({}, [0, 1000000 s), kind {})", table, kind);
        note_call(out.statement);
        out.reply = timed_call(context.handle, [&] {
            return yvo_ts_corrupt_table(context.handle, table.c_str(), &range, kind);
        });
    }
    out.claimed = entry_claim(out.reply.code);
    return out;
}

} // namespace yvo::soak

// The tag changes that are not one transaction: yvo_set_tags and its fast
// form with an empty list, which take every link of the entry off node by
// node, and yvo_set_tags_fast with tags, whose requests carry no
// transaction identity. Each answer claims what it says: 0 done, "may
// have" (yvo_e_partial_failure, done in part too) once or not at all, any
// other failure nothing.

#include "soak/operations.hpp"

#include "errors/result_code.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace yvo::soak {

operation_result set_tag_lists(soak_context & context, std::uint64_t)
{
    const auto roll = context.chance.below(10);
    const auto & pool = roll < 4 ? integer_entries : roll < 8 ? blob_entries : ttl_tables;
    const auto target = context.chance.pick(pool);
    const bool fast = context.chance.chance(60);
    // The fast form with tags more often than without.
    std::vector<std::string> tags;
    if (fast && context.chance.chance(75))
        for (const auto & tag : soak_tags)
            if (context.chance.chance(50)) tags.push_back(tag);
    std::vector<const char *> names;
    for (const auto & tag : tags)
        names.push_back(tag.c_str());
    operation_result out;
    out.kind =
        fmt::format("{} {}", fast ? "yvo_set_tags_fast" : "yvo_set_tags", tags.empty() ? "empty" : "list");
    out.statement = fmt::format("{}({}, [{}])", fast ? "yvo_set_tags_fast" : "yvo_set_tags", target,
                                fmt::join(tags, ", "));
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        const char * const * listed = names.empty() ? nullptr : names.data();
        return fast ? yvo_set_tags_fast(context.handle, target.c_str(), listed, names.size())
                    : yvo_set_tags(context.handle, target.c_str(), listed, names.size());
    });
    out.claimed = client::is_failure(out.reply.code) ? claimed_by(out.reply.code) : outcome::applied;
    context.entries.set_tags(target, tags, out.claimed);
    context.entries.note_late_link_writes(target, out.reply.message);
    return out;
}

} // namespace yvo::soak

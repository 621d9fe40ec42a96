// The changes of one tag of one entry: yvo_attach_tag and yvo_detach_tag.
// An answer that the tag is set already (or not set) is informational: the
// link stands (or not) as the call asked, which the model records.

#include "soak/operations.hpp"

#include <fmt/format.h>

namespace yvo::soak {

operation_result tag_single(soak_context & context, std::uint64_t)
{
    const auto & entry = context.chance.pick(context.chance.chance(50) ? integer_entries : blob_entries);
    const auto & tag = context.chance.pick(soak_tags);
    const bool attach = context.chance.chance(50);
    operation_result out;
    out.kind = attach ? "yvo_attach_tag" : "yvo_detach_tag";
    out.statement = fmt::format("{}({}, {})", out.kind, entry, tag);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return attach ? yvo_attach_tag(context.handle, entry.c_str(), tag.c_str())
                      : yvo_detach_tag(context.handle, entry.c_str(), tag.c_str());
    });
    out.claimed = entry_claim(out.reply.code);
    if (attach)
        context.entries.attach(entry, {tag}, out.claimed);
    else
        context.entries.detach(entry, {tag}, out.claimed);
    context.entries.note_late_link_writes(entry, out.reply.message);
    return out;
}

} // namespace yvo::soak

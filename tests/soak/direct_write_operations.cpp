// The writes of direct.h, sent to the node that owns the entry: integer
// puts, updates and adds, blob puts and updates, and the removal, which
// takes the entry's tag links with it as the routed removal does. Their
// answers claim what the routed writes' claim; each value carries its
// operation's number.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace yvo::soak {

operation_result direct_write(soak_context & context, std::uint64_t number)
{
    const auto roll = context.chance.below(6);
    const bool integer = roll < 3 || (roll == 5 && context.chance.chance(50));
    const auto & entry = context.chance.pick(integer ? integer_entries : blob_entries);
    const auto uri = owner_uri(context, entry);
    const char * kinds[] = {"yvo_direct_int_put",  "yvo_direct_int_update",  "yvo_direct_int_add",
                            "yvo_direct_blob_put", "yvo_direct_blob_update", "yvo_direct_remove"};
    const std::int64_t delta = context.chance.between(1, 9);
    const std::string value =
        roll < 2 ? std::to_string(static_cast<std::int64_t>(number) * 10) : fmt::format("c{}", number);
    operation_result out;
    out.kind = kinds[roll];
    out.statement = fmt::format("{}({}, {}{})", out.kind, uri, entry,
                                roll == 5   ? ""
                                : roll == 2 ? fmt::format(", {}", delta)
                                            : fmt::format(", {}", value));
    yvo_direct_handle_t direct = yvo_direct_connect(context.handle, uri.c_str());
    if (direct == nullptr) {
        out.problems.push_back(fmt::format("yvo_direct_connect({}) failed", uri));
        return out;
    }
    std::int64_t result = 0;
    out.reply = timed_call(context.handle, [&] {
        const char * alias = entry.c_str();
        switch (roll) {
        case 0:
            return yvo_direct_int_put(direct, alias, std::stoll(value), yvo_never_expires);
        case 1:
            return yvo_direct_int_update(direct, alias, std::stoll(value), yvo_never_expires);
        case 2:
            return yvo_direct_int_add(direct, alias, delta, &result);
        case 3:
            return yvo_direct_blob_put(direct, alias, value.data(), value.size(), yvo_never_expires);
        case 4:
            return yvo_direct_blob_update(direct, alias, value.data(), value.size(), yvo_never_expires);
        default:
            return yvo_direct_remove(direct, alias);
        }
    });
    yvo_direct_close(direct);
    out.claimed = entry_claim(out.reply.code);
    if (roll == 0 || roll == 3) context.entries.put(entry, value, out.claimed);
    if (roll == 1 || roll == 4) context.entries.update(entry, value, out.claimed);
    if (roll == 5) context.entries.remove(entry, out.claimed);
    if (roll != 2) return out;
    context.entries.add(entry, delta, out.claimed);
    if (out.claimed == outcome::applied && !context.entries.values(entry).contains(std::to_string(result)))
        out.problems.push_back(
            fmt::format("yvo_direct_int_add of {} gave {}, which the model does not hold", entry, result));
    return out;
}

} // namespace yvo::soak

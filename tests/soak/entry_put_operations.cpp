// The PUT statement, of every kind of entry: an integer or a blob beside the
// calls of integer.h and blob.h, and the doubles, strings and times that only
// PUT writes. A PUT creates: of an entry that stands it is refused, and after
// a lost answer it may have made the entry, which the read back settles.
// Each value carries its operation's number.

#include "soak/entry_values.hpp"
#include "soak/operations.hpp"

#include <fmt/format.h>

namespace yvo::soak {

operation_result put_entry(soak_context & context, std::uint64_t number)
{
    const auto & pool = drawn_entry_pool(context.chance);
    const auto & entry = context.chance.pick(pool);
    const entry_value value = value_of_operation(pool, number);
    operation_result out;
    out.kind = fmt::format("PUT {}", value.kind);
    out.statement = fmt::format("PUT {} {} {}", value.kind, entry, value.literal);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = entry_claim(out.reply.code);
    context.entries.put(entry, value.held, out.claimed);
    return out;
}

} // namespace yvo::soak

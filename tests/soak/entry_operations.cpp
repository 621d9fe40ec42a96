// The operations on single entries, tag links and times to live: integer
// puts, updates and adds, blob puts and updates, removals, the tag changes
// of tag.h and of ATTACH TAGS and DETACH TAGS, and SET TTL. Each value
// written carries its operation's number, so that a value read back leads
// to its call.

#include "soak/operations.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace yvo::soak {

namespace {

// One to three of the soak's tags, each once.
std::vector<std::string> drawn_tags(random_source & chance)
{
    std::vector<std::string> tags;
    for (const auto & tag : soak_tags)
        if (chance.chance(50)) tags.push_back(tag);
    if (tags.empty()) tags.push_back(chance.pick(soak_tags));
    return tags;
}

std::vector<const char *> names_of(const std::vector<std::string> & tags)
{
    std::vector<const char *> names;
    for (const auto & tag : tags)
        names.push_back(tag.c_str());
    return names;
}

// "'a', 'b'"
std::string quoted(const std::vector<std::string> & tags)
{
    std::string out;
    for (const auto & tag : tags)
        out += fmt::format("{}'{}'", out.empty() ? "" : ", ", tag);
    return out;
}

} // namespace

operation_result integer_write(soak_context & context, std::uint64_t number)
{
    const auto entry = context.chance.pick(integer_entries);
    const auto roll = context.chance.below(10);
    operation_result out;
    if (roll < 6) {
        const bool put = roll < 3;
        const auto value = static_cast<std::int64_t>(number) * 10;
        out.kind = put ? "yvo_int_put" : "yvo_int_update";
        out.statement = fmt::format("{}({}, {})", out.kind, entry, value);
        out.reply = timed_call(context.handle, [&] {
            return put ? yvo_int_put(context.handle, entry.c_str(), value, yvo_never_expires)
                       : yvo_int_update(context.handle, entry.c_str(), value, yvo_never_expires);
        });
        out.claimed = entry_claim(out.reply.code);
        if (put)
            context.entries.put(entry, std::to_string(value), out.claimed);
        else
            context.entries.update(entry, std::to_string(value), out.claimed);
    } else {
        const auto delta = context.chance.between(1, 9);
        out.kind = "yvo_int_add";
        out.statement = fmt::format("yvo_int_add({}, {})", entry, delta);
        std::int64_t result = 0;
        out.reply = timed_call(context.handle,
                               [&] { return yvo_int_add(context.handle, entry.c_str(), delta, &result); });
        out.claimed = entry_claim(out.reply.code);
        context.entries.add(entry, delta, out.claimed);
        if (out.claimed == outcome::applied &&
            !context.entries.values(entry).contains(std::to_string(result)))
            out.problems.push_back(
                fmt::format("yvo_int_add of {} gave {}, which the model does not hold", entry, result));
    }
    return out;
}

operation_result blob_write(soak_context & context, std::uint64_t number)
{
    const auto entry = context.chance.pick(blob_entries);
    const std::string content = fmt::format("c{}", number);
    const bool put = context.chance.chance(50);
    operation_result out;
    out.kind = put ? "yvo_blob_put" : "yvo_blob_update";
    out.statement = fmt::format("{}({}, {})", out.kind, entry, content);
    out.reply = timed_call(context.handle, [&] {
        return put ? yvo_blob_put(context.handle, entry.c_str(), content.data(), content.size(),
                                  yvo_never_expires)
                   : yvo_blob_update(context.handle, entry.c_str(), content.data(), content.size(),
                                     yvo_never_expires);
    });
    out.claimed = entry_claim(out.reply.code);
    if (put)
        context.entries.put(entry, content, out.claimed);
    else
        context.entries.update(entry, content, out.claimed);
    return out;
}

operation_result remove_entry(soak_context & context, std::uint64_t)
{
    const auto entry = context.chance.pick(drawn_entry_pool(context.chance));
    operation_result out;
    out.kind = "yvo_remove";
    out.statement = fmt::format("yvo_remove({})", entry);
    out.reply = timed_call(context.handle, [&] { return yvo_remove(context.handle, entry.c_str()); });
    out.claimed = entry_claim(out.reply.code);
    context.entries.remove(entry, out.claimed);
    return out;
}

operation_result change_tags(soak_context & context, std::uint64_t)
{
    const auto tags = drawn_tags(context.chance);
    const auto names = names_of(tags);
    operation_result out;
    const auto roll = context.chance.below(10);
    if (roll < 3) {
        // The statements change the tags of tables.
        const auto table = context.chance.pick(ttl_tables);
        const bool attach = context.chance.chance(50);
        out.kind = attach ? "ATTACH TAGS" : "DETACH TAGS";
        out.statement = fmt::format("{} {} {} {}", out.kind, quoted(tags), attach ? "TO" : "FROM", table);
        out.reply = timed_query(context.handle, out.statement);
        out.claimed = entry_claim(out.reply.code);
        if (attach)
            context.entries.attach(table, tags, out.claimed);
        else
            context.entries.detach(table, tags, out.claimed);
        context.entries.note_late_link_writes(table, out.reply.message);
        return out;
    }
    const auto entry = context.chance.pick(context.chance.chance(50) ? integer_entries : blob_entries);
    const char * call = roll < 5 ? "yvo_attach_tags" : roll < 7 ? "yvo_detach_tags" : "yvo_set_tags";
    out.kind = call;
    out.statement = fmt::format("{}({}, [{}])", call, entry, fmt::join(tags, ", "));
    out.reply = timed_call(context.handle, [&] {
        if (roll < 5) return yvo_attach_tags(context.handle, entry.c_str(), names.data(), names.size());
        if (roll < 7) return yvo_detach_tags(context.handle, entry.c_str(), names.data(), names.size());
        return yvo_set_tags(context.handle, entry.c_str(), names.data(), names.size());
    });
    out.claimed = entry_claim(out.reply.code);
    if (roll < 5)
        context.entries.attach(entry, tags, out.claimed);
    else if (roll < 7)
        context.entries.detach(entry, tags, out.claimed);
    else
        context.entries.set_tags(entry, tags, out.claimed);
    context.entries.note_late_link_writes(entry, out.reply.message);
    return out;
}

operation_result set_ttl(soak_context & context, std::uint64_t number)
{
    // Half the changes meet a table that holds rows: its rows move to the
    // buckets of the new time to live, and whatever the answer they are
    // all there, each once, as the read back of the rows checks (their
    // time to live is not modelled).
    const auto holding = present_tables(context);
    const bool rows = !holding.empty() && context.chance.chance(50);
    const auto table = rows ? context.chance.pick(holding) : context.chance.pick(ttl_tables);
    // Whole minutes, a new figure each operation.
    const std::int64_t seconds = static_cast<std::int64_t>(number % 10'000 + 1) * 60;
    operation_result out;
    if (context.chance.chance(50)) {
        out.kind = "SET TTL";
        out.statement = fmt::format("ALTER TABLE {} SET TTL = {}s", table, seconds);
        out.reply = timed_query(context.handle, out.statement);
    } else {
        out.kind = "yvo_ts_set_ttl";
        out.statement = fmt::format("yvo_ts_set_ttl({}, {} ms)", table, seconds * 1000);
        out.reply = timed_call(context.handle, [&] {
            return yvo_ts_set_ttl(context.handle, table.c_str(), static_cast<std::uint64_t>(seconds) * 1000);
        });
    }
    out.claimed = entry_claim(out.reply.code);
    if (!rows) {
        context.entries.set_ttl(table, seconds, out.claimed);
        return out;
    }
    // A partial answer whose time to live is set says so; one whose change
    // of the table's definition is unknown does not.
    const bool set = out.reply.code == yvo_e_ok ||
                     (out.reply.code == yvo_e_partial_failure &&
                      out.reply.message.find(fmt::format("The time to live of table '{}' is set to {} s",
                                                         table, seconds)) != std::string::npos);
    context.model.set_ttl(table, seconds, set, out.claimed);
    return out;
}

} // namespace yvo::soak

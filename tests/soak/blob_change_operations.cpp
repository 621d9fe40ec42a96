// The calls of blob.h that change a blob beside its puts and updates: a
// merge at an offset, the swaps (whole and from an offset on), get-and-update,
// get-and-remove and remove-if. Each writes a content that carries its
// operation's number; each content it hands out must be one the model says
// the blob may hold, and a refusal for a missing blob may come only where the
// model says it may be missing.

#include "soak/operations.hpp"

#include "errors/result_code.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace yvo::soak {

namespace {

using value = entry_model::value;

// What a change answered for a blob: handed out (when `handed`), and a
// refusal for a blob it says is missing.
void check_answer(soak_context & context, const std::string & entry, operation_result & out,
                  const value & handed)
{
    const auto & may_hold = context.entries.values(entry);
    if (out.reply.code == yvo_e_alias_not_found && !may_hold.contains(std::nullopt))
        out.problems.push_back(
            fmt::format("{} answered that {} is missing, which the model has present", out.kind, entry));
    if (handed && !may_have_read(may_hold, handed))
        out.problems.push_back(fmt::format("{} handed out {} of {}, which the model does not hold", out.kind,
                                           shown_value(handed), entry));
}

// A content handed out by the call, or none.
value taken(yvo_handle_t handle, const void * content, std::size_t size)
{
    std::string text{static_cast<const char *>(content), size};
    if (content != nullptr) yvo_release(handle, content);
    return text;
}

// The answer's claim: 0 applied once; "unmatched", the blob left as it was;
// "may have", once or not at all; any other failure nothing.
outcome change_claim(yvo_error_t code)
{
    if (code == yvo_e_unmatched_content) return outcome::not_applied;
    return entry_claim(code);
}

// The content the blob may hold that a swap or a remove-if compares with:
// mostly one the model holds, sometimes one no blob holds.
std::string drawn_comparand(soak_context & context, const std::string & entry, std::uint64_t number)
{
    std::vector<std::string> held;
    for (const auto & content : context.entries.values(entry))
        if (content) held.push_back(*content);
    if (held.empty() || context.chance.chance(20)) return fmt::format("none{}", number);
    return context.chance.pick(held);
}

// The shortest content the blob may hold: an offset within it is within each.
std::size_t shortest_content(const std::set<value> & values)
{
    std::size_t shortest = 0;
    bool first = true;
    for (const auto & content : values) {
        const std::size_t size = content ? content->size() : 0;
        shortest = first ? size : std::min(shortest, size);
        first = false;
    }
    return shortest;
}

operation_result merge(soak_context & context, const std::string & entry, std::uint64_t number)
{
    const std::string content = fmt::format("m{}", number);
    const auto offset = static_cast<std::uint64_t>(context.chance.between(
        0, static_cast<std::int64_t>(shortest_content(context.entries.values(entry)))));
    const bool truncate = context.chance.chance(50);
    operation_result out;
    out.kind = "yvo_reserved_blob_merge";
    out.statement = fmt::format("yvo_reserved_blob_merge({}, {}, offset {}{})", entry, content, offset,
                                truncate ? ", truncating" : "");
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return yvo_reserved_blob_merge(context.handle, entry.c_str(), content.data(), content.size(), offset,
                                       truncate ? 1 : 0, yvo_never_expires);
    });
    out.claimed = change_claim(out.reply.code);
    check_answer(context, entry, out, std::nullopt);
    // A blob that was missing is made empty first, as a node merges.
    context.entries.rewrite(entry, out.claimed, [&](const value & held) -> value {
        std::string bytes = held.value_or("");
        const auto at = static_cast<std::size_t>(offset);
        if (bytes.size() < at + content.size()) bytes.resize(at + content.size(), '\0');
        bytes.replace(at, content.size(), content);
        if (truncate) bytes.resize(at + content.size());
        return bytes;
    });
    return out;
}

// Whole (`partial` false) or from an offset on.
operation_result swap(soak_context & context, const std::string & entry, std::uint64_t number, bool partial)
{
    const std::string content = fmt::format("w{}", number);
    std::string comparand = drawn_comparand(context, entry, number);
    std::uint64_t offset = 0;
    if (partial) {
        offset = static_cast<std::uint64_t>(context.chance.between(0, 2));
        comparand = comparand.size() >= offset ? comparand.substr(static_cast<std::size_t>(offset)) : "";
    }
    operation_result out;
    out.kind = partial ? "yvo_reserved_blob_cas_partial" : "yvo_blob_compare_and_swap";
    out.statement =
        fmt::format("{}({}, {}, comparand {}, offset {})", out.kind, entry, content, comparand, offset);
    note_call(out.statement);
    const void * original = nullptr;
    std::size_t size = 0;
    out.reply = timed_call(context.handle, [&] {
        return partial ? yvo_reserved_blob_cas_partial(context.handle, entry.c_str(), content.data(),
                                                       content.size(), comparand.data(), comparand.size(),
                                                       offset, yvo_never_expires, &original, &size)
                       : yvo_blob_compare_and_swap(context.handle, entry.c_str(), content.data(),
                                                   content.size(), comparand.data(), comparand.size(),
                                                   yvo_never_expires, &original, &size);
    });
    const value handed =
        out.reply.code == yvo_e_unmatched_content ? taken(context.handle, original, size) : value{};
    if (out.reply.code != yvo_e_unmatched_content && original != nullptr)
        yvo_release(context.handle, original);
    out.claimed = change_claim(out.reply.code);
    check_answer(context, entry, out, handed);
    const auto at = static_cast<std::size_t>(offset);
    const auto matches = [&](const value & held) {
        return held && held->size() >= at && held->compare(at, std::string::npos, comparand) == 0;
    };
    if (out.reply.code == yvo_e_ok && std::ranges::none_of(context.entries.values(entry), matches))
        out.problems.push_back(
            fmt::format("{} swapped {}, whose every content the model holds differs", out.kind, entry));
    // Unmatched, it handed out what the blob holds; swapped, it held a
    // content that matched.
    if (out.reply.code == yvo_e_unmatched_content && handed && context.entries.values(entry).contains(handed))
        context.entries.settle_value(entry, handed);
    if (out.reply.code == yvo_e_ok) context.entries.keep_only(entry, matches);
    context.entries.rewrite(entry, out.claimed, [&](const value & held) -> value {
        if (!matches(held)) return held;
        std::string bytes = *held;
        bytes.replace(at, std::string::npos, content);
        return bytes;
    });
    return out;
}

operation_result get_and_update(soak_context & context, const std::string & entry, std::uint64_t number)
{
    const std::string content = fmt::format("g{}", number);
    operation_result out;
    out.kind = "yvo_blob_get_and_update";
    out.statement = fmt::format("yvo_blob_get_and_update({}, {})", entry, content);
    note_call(out.statement);
    const void * original = nullptr;
    std::size_t size = 0;
    out.reply = timed_call(context.handle, [&] {
        return yvo_blob_get_and_update(context.handle, entry.c_str(), content.data(), content.size(),
                                       yvo_never_expires, &original, &size);
    });
    const value handed = out.reply.code == yvo_e_ok ? taken(context.handle, original, size) : value{};
    out.claimed = change_claim(out.reply.code);
    check_answer(context, entry, out, handed);
    // A missing blob is refused.
    context.entries.rewrite(entry, out.claimed,
                            [&](const value & held) -> value { return held ? value{content} : value{}; });
    return out;
}

// Get-and-remove, or remove-if: the blob goes with its tag links.
operation_result removal(soak_context & context, const std::string & entry, std::uint64_t number,
                         bool if_equal)
{
    const std::string comparand = drawn_comparand(context, entry, number);
    operation_result out;
    out.kind = if_equal ? "yvo_blob_remove_if" : "yvo_blob_get_and_remove";
    out.statement = if_equal ? fmt::format("yvo_blob_remove_if({}, comparand {})", entry, comparand)
                             : fmt::format("yvo_blob_get_and_remove({})", entry);
    note_call(out.statement);
    const void * original = nullptr;
    std::size_t size = 0;
    out.reply = timed_call(context.handle, [&] {
        return if_equal
                   ? yvo_blob_remove_if(context.handle, entry.c_str(), comparand.data(), comparand.size())
                   : yvo_blob_get_and_remove(context.handle, entry.c_str(), &original, &size);
    });
    const value handed =
        !if_equal && out.reply.code == yvo_e_ok ? taken(context.handle, original, size) : value{};
    out.claimed = change_claim(out.reply.code);
    check_answer(context, entry, out, handed);
    if (if_equal && out.reply.code == yvo_e_ok && !context.entries.values(entry).contains(comparand))
        out.problems.push_back(fmt::format("yvo_blob_remove_if removed {}, which the model never has hold {}",
                                           entry, comparand));
    if (if_equal && out.claimed == outcome::unknown && !context.entries.values(entry).contains(comparand))
        return out;
    context.entries.remove(entry, out.claimed);
    return out;
}

} // namespace

operation_result blob_change(soak_context & context, std::uint64_t number)
{
    const auto & entry = context.chance.pick(blob_entries);
    switch (context.chance.below(6)) {
    case 0:
        return merge(context, entry, number);
    case 1:
        return swap(context, entry, number, false);
    case 2:
        return swap(context, entry, number, true);
    case 3:
        return get_and_update(context, entry, number);
    case 4:
        return removal(context, entry, number, false);
    default:
        return removal(context, entry, number, true);
    }
}

} // namespace yvo::soak

// The listings and counts of single entries, by affix, by tag and by
// content, read under the round's faults and checked at once against the
// model: a call may fail, but one that answers 0 lists (or counts) every
// entry the model has present and none it has absent. yvo_prefix_get,
// yvo_prefix_count and its approximate form, yvo_get_tagged,
// yvo_get_tagged_count and its approximate form, yvo_query_find,
// yvo_blob_scan, yvo_has_tag, yvo_get_tags, and the walk of the tag
// iterator (begin, next, copy, previous, close).

#include "soak/operations.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>

namespace yvo::soak {

namespace {

// What the model says of each name a listing may give: present, absent,
// or either.
struct expected_names
{
    std::map<std::string, presence> states;

    std::size_t at_least() const
    {
        return static_cast<std::size_t>(std::count_if(
            states.begin(), states.end(), [](const auto & s) { return s.second == presence::present; }));
    }
    std::size_t at_most() const
    {
        return static_cast<std::size_t>(std::count_if(
            states.begin(), states.end(), [](const auto & s) { return s.second != presence::absent; }));
    }
};

presence entry_presence(const entry_model & entries, const std::string & entry)
{
    const auto & values = entries.values(entry);
    if (!values.contains(std::nullopt)) return presence::present;
    return values.size() == 1 ? presence::absent : presence::maybe;
}

// The entries of `pool` by presence.
expected_names pool_names(const soak_context & context, const std::vector<std::string> & pool)
{
    expected_names out;
    for (const auto & entry : pool)
        out.states[entry] = entry_presence(context.entries, entry);
    return out;
}

// The targets a tag lists: entries it is linked to that exist, and tables.
expected_names tagged_names(const soak_context & context, const std::string & tag)
{
    expected_names out;
    const auto add = [&](const std::string & target, presence exists) {
        const presence link = context.entries.link_state(target, tag);
        if (link == presence::absent || exists == presence::absent)
            out.states[target] = presence::absent;
        else if (link == presence::present && exists == presence::present)
            out.states[target] = presence::present;
        else
            out.states[target] = presence::maybe;
    };
    for (const auto * pool : {&integer_entries, &blob_entries})
        for (const auto & entry : *pool)
            add(entry, entry_presence(context.entries, entry));
    for (const auto & table : ttl_tables)
        add(table, presence::present);
    return out;
}

void check_listed(operation_result & out, const expected_names & expected,
                  const std::set<std::string> & listed)
{
    for (const auto & name : listed) {
        const auto found = expected.states.find(name);
        if (found == expected.states.end() || found->second == presence::absent)
            out.problems.push_back(fmt::format("{} listed {}, which the model has absent", out.kind, name));
    }
    for (const auto & [name, state] : expected.states)
        if (state == presence::present && !listed.contains(name))
            out.problems.push_back(
                fmt::format("{} did not list {}, which the model has present", out.kind, name));
}

void check_count(operation_result & out, const expected_names & expected, std::uint64_t counted)
{
    if (counted < expected.at_least() || counted > expected.at_most())
        out.problems.push_back(fmt::format("{} counted {}; the model has {} to {}", out.kind, counted,
                                           expected.at_least(), expected.at_most()));
}

std::set<std::string> names_of(yvo_handle_t handle, const char ** names, std::size_t count)
{
    std::set<std::string> out{names, names + count};
    if (names != nullptr) yvo_release(handle, names);
    return out;
}

// The three calls of one kind of listing: its list, its count and its
// approximate count, each of `name`.
struct listing_calls
{
    const char * names[3];
    yvo_error_t (*list)(yvo_handle_t, const std::string &, const char ***, std::size_t *);
    yvo_error_t (*count)(yvo_handle_t, const char *, std::size_t *);
    yvo_error_t (*approximate)(yvo_handle_t, const char *, std::size_t *);
};

// One of the three drawn: a success lists or counts what the model holds.
// An empty listing by affix is "not found".
operation_result listing_call(soak_context & context, const listing_calls & calls, const std::string & name,
                              const expected_names & expected, bool empty_not_found)
{
    const auto roll = context.chance.below(3);
    operation_result out;
    out.kind = calls.names[roll];
    out.statement = fmt::format("{}({})", out.kind, name);
    note_call(out.statement);
    const char ** names = nullptr;
    std::size_t count = 0;
    out.reply = timed_call(context.handle, [&] {
        if (roll == 0) return calls.list(context.handle, name, &names, &count);
        return (roll == 1 ? calls.count : calls.approximate)(context.handle, name.c_str(), &count);
    });
    if (roll == 0 && empty_not_found && out.reply.code == yvo_e_alias_not_found)
        check_listed(out, expected, {});
    if (out.reply.code != yvo_e_ok) return out;
    if (roll == 0)
        check_listed(out, expected, names_of(context.handle, names, count));
    else
        check_count(out, expected, count);
    return out;
}

const listing_calls prefix_calls{
    {"yvo_prefix_get", "yvo_prefix_count", "yvo_prefix_approximate_count"},
    [](yvo_handle_t handle, const std::string & prefix, const char *** names, std::size_t * count) {
        return yvo_prefix_get(handle, prefix.c_str(), 100, names, count);
    },
    yvo_prefix_count,
    yvo_prefix_approximate_count};

const listing_calls tagged_calls{
    {"yvo_get_tagged", "yvo_get_tagged_count", "yvo_get_tagged_approximate_count"},
    [](yvo_handle_t handle, const std::string & tag, const char *** names, std::size_t * count) {
        return yvo_get_tagged(handle, tag.c_str(), names, count);
    },
    yvo_get_tagged_count,
    yvo_get_tagged_approximate_count};

operation_result prefix_call(soak_context & context)
{
    const bool integers = context.chance.chance(50);
    return listing_call(context, prefix_calls, integers ? "si" : "sb",
                        pool_names(context, integers ? integer_entries : blob_entries), true);
}

operation_result tagged_call(soak_context & context)
{
    const auto & tag = context.chance.pick(soak_tags);
    return listing_call(context, tagged_calls, tag, tagged_names(context, tag), false);
}

// The blobs whose content holds `pattern`: present where every content the
// model holds for it does, absent where none does.
expected_names scanned_names(const soak_context & context, const std::string & pattern)
{
    expected_names out;
    for (const auto & entry : blob_entries) {
        bool every = true, some = false;
        for (const auto & held : context.entries.values(entry)) {
            const bool holds = held && held->find(pattern) != std::string::npos;
            every = every && holds;
            some = some || holds;
        }
        out.states[entry] = every ? presence::present : some ? presence::maybe : presence::absent;
    }
    return out;
}

bool is_table_move_record(const std::string & name)
{
    return name.starts_with("..ts.") && (name.ends_with(".bkt.moving") || name.ends_with(".bkt.moves"));
}

// yvo_query_find by prefix, and yvo_blob_scan and yvo_blob_scan_regex of a
// content's first letter, which as a regular expression matches where the
// letter stands.
operation_result search_call(soak_context & context)
{
    const auto roll = context.chance.below(4);
    const bool find = roll < 2;
    const std::string pattern = context.chance.pick(std::vector<std::string>{"c", "m", "w", "g"});
    operation_result out;
    out.kind = find ? "yvo_query_find" : roll == 2 ? "yvo_blob_scan" : "yvo_blob_scan_regex";
    out.statement = find ? "yvo_query_find(FIND(prefix='sb'))" : fmt::format("{}({})", out.kind, pattern);
    note_call(out.statement);
    const char ** names = nullptr;
    std::size_t count = 0;
    out.reply = timed_call(context.handle, [&] {
        if (find) return yvo_query_find(context.handle, "FIND(prefix='sb')", &names, &count);
        if (roll == 2)
            return yvo_blob_scan(context.handle, pattern.data(), pattern.size(), 100, &names, &count);
        return yvo_blob_scan_regex(context.handle, pattern.c_str(), 100, &names, &count);
    });
    const auto expected = find ? pool_names(context, blob_entries) : scanned_names(context, pattern);
    if (out.reply.code == yvo_e_alias_not_found) check_listed(out, expected, {});
    if (out.reply.code != yvo_e_ok) return out;
    auto listed = names_of(context.handle, names, count);
    // A scan reads every blob a node keeps, the records a time-to-live
    // change keeps of its table among them: their bytes are the library's,
    // not a content the model wrote, and a letter may stand in them.
    if (!find) std::erase_if(listed, is_table_move_record);
    check_listed(out, expected, listed);
    return out;
}

// The walk from the tag's first entry to its end; a copy made on its first
// entry walks on alone.
operation_result tag_walk(soak_context & context)
{
    const auto & tag = context.chance.pick(soak_tags);
    const auto expected = tagged_names(context, tag);
    const bool copied = context.chance.chance(40);
    operation_result out;
    out.kind = copied ? "the tag iterator's copy" : "the tag iterator";
    out.statement = fmt::format("{} over {}", out.kind, tag);
    note_call(out.statement);
    std::vector<std::string> walked;
    out.reply = timed_call(context.handle, [&] {
        yvo_tag_iterator_t source{};
        yvo_error_t code = yvo_tag_iterator_begin(context.handle, tag.c_str(), &source);
        yvo_tag_iterator_t copy{};
        const bool made = copied && code == yvo_e_ok && yvo_tag_iterator_copy(&source, &copy) == yvo_e_ok;
        if (copied && code == yvo_e_ok && !made) code = yvo_e_internal_local;
        yvo_tag_iterator_t & walk = made ? copy : source;
        while (code == yvo_e_ok) {
            walked.emplace_back(walk.alias);
            code = yvo_tag_iterator_next(&walk);
        }
        if (code == yvo_e_iterator_end && yvo_tag_iterator_previous(&walk) != yvo_e_not_implemented)
            code = yvo_e_internal_local;
        if (made) (void)yvo_tag_iterator_close(&copy);
        (void)yvo_tag_iterator_close(&source);
        return code == yvo_e_iterator_end ? yvo_e_ok : code;
    });
    if (out.reply.code != yvo_e_ok) return out;
    const std::set<std::string> listed{walked.begin(), walked.end()};
    if (listed.size() != walked.size())
        out.problems.push_back(
            fmt::format("{} walked an entry twice: [{}]", out.kind, fmt::join(walked, ", ")));
    check_listed(out, expected, listed);
    return out;
}

// yvo_has_tag and yvo_get_tags of one entry.
operation_result entry_tags_call(soak_context & context)
{
    const auto & entry = context.chance.pick(context.chance.chance(50) ? integer_entries : blob_entries);
    const presence exists = entry_presence(context.entries, entry);
    const bool one = context.chance.chance(50);
    const auto & tag = context.chance.pick(soak_tags);
    operation_result out;
    out.kind = one ? "yvo_has_tag" : "yvo_get_tags";
    out.statement =
        one ? fmt::format("yvo_has_tag({}, {})", entry, tag) : fmt::format("yvo_get_tags({})", entry);
    note_call(out.statement);
    const char ** names = nullptr;
    std::size_t count = 0;
    out.reply = timed_call(context.handle, [&] {
        return one ? yvo_has_tag(context.handle, entry.c_str(), tag.c_str())
                   : yvo_get_tags(context.handle, entry.c_str(), &names, &count);
    });
    const auto code = out.reply.code;
    if (code == yvo_e_alias_not_found && exists == presence::present)
        out.problems.push_back(
            fmt::format("{} answered that {} is missing, which the model has present", out.kind, entry));
    if (code == yvo_e_incompatible_type)
        out.problems.push_back(fmt::format("{} answered that {} is another kind of entry", out.kind, tag));
    if (one) {
        const presence link = context.entries.link_state(entry, tag);
        if ((code == yvo_e_ok && link == presence::absent) ||
            (code == yvo_e_tag_not_set && link == presence::present))
            out.problems.push_back(fmt::format("yvo_has_tag answered 0x{:08X}; the model has the link {}",
                                               code, link == presence::present ? "made" : "absent"));
        return out;
    }
    if (code != yvo_e_ok) return out;
    const auto carried = names_of(context.handle, names, count);
    for (const auto & each : soak_tags) {
        const presence link = context.entries.link_state(entry, each);
        if ((carried.contains(each) && link == presence::absent) ||
            (!carried.contains(each) && link == presence::present))
            out.problems.push_back(fmt::format("yvo_get_tags of {} {} {}, which the model has {}", entry,
                                               carried.contains(each) ? "lists" : "lacks", each,
                                               link == presence::present ? "attached" : "detached"));
    }
    return out;
}

} // namespace

operation_result entry_listing(soak_context & context, std::uint64_t)
{
    switch (context.chance.below(5)) {
    case 0:
        return prefix_call(context);
    case 1:
        return tagged_call(context);
    case 2:
        return tag_walk(context);
    case 3:
        return search_call(context);
    default:
        return entry_tags_call(context);
    }
}

} // namespace yvo::soak

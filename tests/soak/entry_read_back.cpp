#include "soak/entry_read_back.hpp"

#include "api/live_handle.hpp"
#include "soak/entry_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace yvo::soak {

namespace {

std::string value_text(const entry_model::value & value)
{
    return value ? *value : "absent";
}

std::string values_text(const std::set<entry_model::value> & values)
{
    std::string out;
    for (const auto & value : values)
        out += (out.empty() ? "" : " or ") + value_text(value);
    return out;
}

// The value the entry holds; none when it is absent; `failed` receives the
// answer of a read that failed otherwise.
entry_model::value read_entry(yvo_handle_t reader, const std::string & entry, bool integer, answer & failed)
{
    std::int64_t number = 0;
    const void * content = nullptr;
    std::size_t size = 0;
    note_call("read back: entry " + entry);
    const auto read = timed_call(reader, [&] {
        return integer ? yvo_int_get(reader, entry.c_str(), &number)
                       : yvo_blob_get(reader, entry.c_str(), &content, &size);
    });
    if (read.code == yvo_e_alias_not_found) return std::nullopt;
    if (read.code != yvo_e_ok) {
        failed = read;
        return std::nullopt;
    }
    if (integer) return std::to_string(number);
    std::string text{static_cast<const char *>(content), size};
    yvo_release(reader, content);
    return text;
}

// The names a tag listing hands out; `failed` receives a failure other than
// "no such entry" (which lists nothing).
std::set<std::string> read_names(yvo_handle_t reader, const std::string & what,
                                 const std::function<yvo_error_t(const char ***, std::size_t *)> & list,
                                 answer & failed)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    note_call("read back: " + what);
    const auto read = timed_call(reader, [&] { return list(&names, &count); });
    std::set<std::string> out;
    if (read.code == yvo_e_alias_not_found) return out;
    if (read.code != yvo_e_ok) {
        failed = read;
        return out;
    }
    for (std::size_t k = 0; k < count; ++k)
        out.insert(names[k]);
    yvo_release(reader, names);
    return out;
}

// The entries a tag lists; a failure of the listing goes into `problems`.
std::set<std::string> entries_of_tag(yvo_handle_t reader, const std::string & tag,
                                     std::vector<std::string> & problems)
{
    answer failed;
    auto tagged = read_names(
        reader, "the entries of tag " + tag,
        [&](const char *** names, std::size_t * count) {
            return yvo_get_tagged(reader, tag.c_str(), names, count);
        },
        failed);
    if (failed.code != yvo_e_ok)
        problems.push_back(fmt::format("tag {}: its entries cannot be read: 0x{:08X} \"{}\"", tag,
                                       failed.code, failed.message));
    return tagged;
}

} // namespace

std::function<void()> compare_entries(soak_context & context, yvo_handle_t reader,
                                      std::vector<std::string> & problems)
{
    entry_model & model = context.entries;
    std::vector<std::pair<std::string, entry_model::value>> values;
    const auto compare = [&](const std::string & entry, const entry_model::value & read) {
        if (!model.values(entry).contains(read))
            problems.push_back(fmt::format("entry {}: holds {}; the model has {}", entry, value_text(read),
                                           values_text(model.values(entry))));
        values.emplace_back(entry, read);
    };
    for (const auto * pool : {&integer_entries, &blob_entries})
        for (const auto & entry : *pool) {
            answer failed;
            const auto read = read_entry(reader, entry, pool == &integer_entries, failed);
            if (failed.code != yvo_e_ok) {
                problems.push_back(fmt::format("entry {}: the read back failed: 0x{:08X} \"{}\"", entry,
                                               failed.code, failed.message));
                continue;
            }
            compare(entry, read);
        }
    answer looked_up_failure;
    for (const auto & [entry, read] : look_up_entries(reader, looked_up_failure))
        compare(entry, read);
    if (looked_up_failure.code != yvo_e_ok)
        problems.push_back(fmt::format("the entries PUT writes alone: the read back failed: 0x{:08X} \"{}\"",
                                       looked_up_failure.code, looked_up_failure.message));

    // The targets whose links the listings show: the entries read present,
    // and the tables.
    std::set<std::string> readable{ttl_tables.begin(), ttl_tables.end()};
    for (const auto & [entry, value] : values)
        if (value) readable.insert(entry);
    std::vector<std::string> targets = integer_entries;
    targets.insert(targets.end(), blob_entries.begin(), blob_entries.end());
    targets.insert(targets.end(), ttl_tables.begin(), ttl_tables.end());
    std::map<std::string, std::set<std::string>> tagged;
    for (const auto & tag : soak_tags)
        tagged[tag] = entries_of_tag(reader, tag, problems);
    auto * client = api::live_client(context.handle);
    const bool settled = client == nullptr || client->rollbacks().empty();
    std::vector<std::pair<entry_model::link, bool>> links;
    for (const auto & target : targets) {
        answer failed;
        const auto carried = read_names(
            reader, "the tags of " + target,
            [&](const char *** names, std::size_t * count) {
                return yvo_get_tags(reader, target.c_str(), names, count);
            },
            failed);
        if (failed.code != yvo_e_ok) {
            problems.push_back(fmt::format("entry {}: its tags cannot be read: 0x{:08X} \"{}\"", target,
                                           failed.code, failed.message));
            continue;
        }
        for (const auto & tag : soak_tags) {
            const bool lists = carried.contains(tag);
            const bool listed = tagged[tag].contains(target);
            const presence state = model.link_state(target, tag);
            // A link half made is a fault unless an answer said that a
            // node may still hold its part of it and the handle still
            // keeps a rollback that node missed: once none is kept, every
            // change settled whole or not at all. A link write a node did
            // not answer in time may come after the rollback, which no
            // rollback kept can undo: its answer said so.
            const bool allowed_half =
                state == presence::maybe && (!settled || model.may_stay_half({target, tag}));
            if (lists != listed && !allowed_half)
                problems.push_back(
                    fmt::format("entry {} and tag {}: the entry {} the tag, the tag {} the entry", target,
                                tag, lists ? "lists" : "does not list", listed ? "lists" : "does not list"));
            if (state == presence::present && !lists)
                problems.push_back(
                    fmt::format("entry {}: lacks tag {}, which the model has attached", target, tag));
            if (state == presence::absent && lists)
                problems.push_back(
                    fmt::format("entry {}: carries tag {}, which the model has not", target, tag));
            // Neither listing shows the links of an entry that is absent
            // (its own fails, the tag's names only entries that exist), yet
            // a removal that may have stood in part can leave them, to be
            // carried again by an entry made anew under the alias: only a
            // present entry settles what the model allows.
            if (lists == listed && readable.contains(target))
                links.emplace_back(entry_model::link{target, tag}, lists);
        }
    }

    std::vector<std::pair<std::string, std::int64_t>> ttls;
    for (const auto & table : ttl_tables)
        if (const auto seconds = compare_ttl(reader, table, model.ttls(table), problems))
            ttls.emplace_back(table, *seconds);
    return [&model, values, links, ttls] {
        for (const auto & [entry, value] : values)
            model.settle_value(entry, value);
        for (const auto & [pair, carried] : links)
            model.settle_link(pair, carried);
        for (const auto & [table, seconds] : ttls)
            model.settle_ttl(table, seconds);
    };
}

void compare_purged_entries(soak_context & context, yvo_handle_t reader, bool all_gone,
                            std::vector<std::string> & problems)
{
    const entry_model & model = context.entries;
    const auto kept = [&](const std::string & what, bool modelled) {
        if (all_gone)
            problems.push_back(fmt::format("{}: stands after a purge that answered success", what));
        else if (!modelled)
            problems.push_back(
                fmt::format("{}: stands after a failed purge, and the model has it absent", what));
    };
    for (const auto * pool : {&integer_entries, &blob_entries})
        for (const auto & entry : *pool) {
            answer failed;
            const auto read = read_entry(reader, entry, pool == &integer_entries, failed);
            if (failed.code != yvo_e_ok)
                problems.push_back(fmt::format("entry {}: the read back failed: 0x{:08X} \"{}\"", entry,
                                               failed.code, failed.message));
            else if (read)
                kept(fmt::format("entry {} holding {}", entry, *read), model.values(entry).contains(read));
        }
    for (const auto * pool : {&double_entries, &string_entries, &timestamp_entries, &expiry_entries})
        for (const auto & entry : *pool) {
            yvo_entry_type_t type = yvo_entry_uninitialized;
            note_call("read back: the type of entry " + entry);
            const auto read = timed_call(reader, [&] { return yvo_get_type(reader, entry.c_str(), &type); });
            if (read.code == yvo_e_alias_not_found) continue;
            if (read.code != yvo_e_ok) {
                problems.push_back(fmt::format("entry {}: its type cannot be read: 0x{:08X} \"{}\"", entry,
                                               read.code, read.message));
                continue;
            }
            const auto & values = model.values(entry);
            kept("entry " + entry, std::ranges::any_of(values, [](const auto & v) { return v.has_value(); }));
        }
    for (const auto & tag : soak_tags) {
        for (const auto & target : entries_of_tag(reader, tag, problems))
            kept(fmt::format("the link of tag {} to {}", tag, target),
                 model.link_state(target, tag) != presence::absent);
    }
}

std::optional<std::int64_t> compare_ttl(yvo_handle_t reader, const std::string & table,
                                        const std::set<std::int64_t> & modelled,
                                        std::vector<std::string> & problems)
{
    yvo_ts_metadata_t * metadata = nullptr;
    note_call("read back: the time to live of " + table);
    const auto read =
        timed_call(reader, [&] { return yvo_ts_get_metadata(reader, table.c_str(), &metadata); });
    if (read.code != yvo_e_ok) {
        problems.push_back(fmt::format("table {}: its definition cannot be read: 0x{:08X} \"{}\"", table,
                                       read.code, read.message));
        return std::nullopt;
    }
    const auto seconds = static_cast<std::int64_t>(metadata->ttl / 1000);
    yvo_release(reader, metadata);
    if (!modelled.contains(seconds))
        problems.push_back(
            fmt::format("table {}: its time to live is {} s, which the model does not hold", table, seconds));
    return seconds;
}

} // namespace yvo::soak

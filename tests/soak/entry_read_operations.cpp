// The reads of single entries beside yvo_int_get and yvo_blob_get, under the
// round's faults, checked at once against the model: yvo_get_type,
// yvo_get_metadata and yvo_get_metadata_by_id, yvo_get_location,
// yvo_get_expiry_time, yvo_trim_entry, yvo_blob_get_noalloc,
// yvo_reserved_blob_get, and the direct reads of the
// entry's own node (yvo_direct_int_get, yvo_direct_blob_get,
// yvo_direct_prefix_get). A read may fail; one that answers 0 gives what the
// model says the entry may hold, and "not found" only where it may be absent.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace yvo::soak {

namespace {

using value = entry_model::value;

// A read that found the entry, or did not: "not found" only where the model
// says the entry may be absent, found only where it may be present.
void check_found(const soak_context & context, const std::string & entry, operation_result & out)
{
    const auto & may_hold = context.entries.values(entry);
    if (out.reply.code == yvo_e_alias_not_found && !may_hold.contains(std::nullopt))
        out.problems.push_back(
            fmt::format("{} answered that {} is missing, which the model has present", out.kind, entry));
    if (out.reply.code == yvo_e_ok && may_hold.size() == 1 && may_hold.contains(std::nullopt))
        out.problems.push_back(fmt::format("{} found {}, which the model has absent", out.kind, entry));
}

// The same, and what it read is a value the model says the entry may hold.
void check_read(const soak_context & context, const std::string & entry, operation_result & out,
                const value & read)
{
    check_found(context, entry, out);
    if (out.reply.code == yvo_e_ok && !may_have_read(context.entries.values(entry), read))
        out.problems.push_back(fmt::format("{} read {} of {}, which the model does not hold", out.kind,
                                           shown_value(read), entry));
}

// The size the entry may have, by what the model holds.
bool size_possible(const soak_context & context, const std::string & entry, std::uint64_t size)
{
    for (const auto & held : context.entries.values(entry))
        if (held && held->size() == size) return true;
    return false;
}

operation_result description_read(soak_context & context, const std::string & entry, bool integer)
{
    const auto roll = context.chance.below(3);
    operation_result out;
    out.kind = roll == 0 ? "yvo_get_type" : roll == 1 ? "yvo_get_metadata" : "yvo_get_location";
    out.statement = fmt::format("{}({})", out.kind, entry);
    note_call(out.statement);
    yvo_entry_type_t type = yvo_entry_uninitialized;
    yvo_entry_metadata_t metadata{};
    yvo_remote_node_t location{nullptr, 0};
    out.reply = timed_call(context.handle, [&] {
        if (roll == 0) return yvo_get_type(context.handle, entry.c_str(), &type);
        if (roll == 2) return yvo_get_location(context.handle, entry.c_str(), &location);
        const yvo_error_t code = yvo_get_metadata(context.handle, entry.c_str(), &metadata);
        if (code != yvo_e_ok) return code;
        // The same record by the reference it gave.
        yvo_entry_metadata_t again{};
        const yvo_error_t by_id = yvo_get_metadata_by_id(context.handle, &metadata.reference, &again);
        if (by_id == yvo_e_ok) {
            if (again.type != metadata.type || again.size != metadata.size) return yvo_e_internal_local;
            yvo_release(context.handle, &again);
        }
        return by_id == yvo_e_alias_not_found ? yvo_e_internal_local : by_id;
    });
    // The location is the ring's: it names the owner whether the entry is
    // there or not.
    if (roll != 2) check_found(context, entry, out);
    if (out.reply.code != yvo_e_ok) return out;
    const yvo_entry_type_t kind = integer ? yvo_entry_integer : yvo_entry_blob;
    if (roll == 0 && type != kind)
        out.problems.push_back(fmt::format("yvo_get_type gave {} for {}", static_cast<int>(type), entry));
    if (roll == 1) {
        if (metadata.type != kind)
            out.problems.push_back(
                fmt::format("yvo_get_metadata gave type {} for {}", static_cast<int>(metadata.type), entry));
        if (!integer && !size_possible(context, entry, metadata.size))
            out.problems.push_back(
                fmt::format("yvo_get_metadata gave size {} for {}, which no content the model "
                            "holds has",
                            metadata.size, entry));
        yvo_release(context.handle, &metadata);
    }
    if (roll == 2) {
        if (location.address == nullptr ||
            fmt::format("{}:{}", location.address, location.port) != owner_uri(context, entry))
            out.problems.push_back(fmt::format("yvo_get_location gave {}:{} for {}, owned by {}",
                                               location.address == nullptr ? "(none)" : location.address,
                                               location.port, entry, owner_uri(context, entry)));
        yvo_release(context.handle, &location);
    }
    return out;
}

operation_result content_read(soak_context & context, const std::string & entry)
{
    const bool copied = context.chance.chance(50);
    const auto offset = static_cast<std::uint64_t>(context.chance.between(0, 2));
    operation_result out;
    out.kind = copied ? "yvo_blob_get_noalloc" : "yvo_reserved_blob_get";
    out.statement = copied ? fmt::format("yvo_blob_get_noalloc({})", entry)
                           : fmt::format("yvo_reserved_blob_get({}, from {})", entry, offset);
    note_call(out.statement);
    char buffer[64];
    std::size_t size = sizeof buffer;
    const void * content = nullptr;
    out.reply = timed_call(context.handle, [&] {
        return copied ? yvo_blob_get_noalloc(context.handle, entry.c_str(), buffer, &size)
                      : yvo_reserved_blob_get(context.handle, entry.c_str(), &content, &size, offset);
    });
    std::string read;
    if (out.reply.code == yvo_e_ok) {
        read = copied ? std::string{buffer, size} : std::string{static_cast<const char *>(content), size};
        if (content != nullptr) yvo_release(context.handle, content);
    }
    if (copied) {
        check_read(context, entry, out, read);
        return out;
    }
    // From the offset on: some content the model holds must end so.
    check_found(context, entry, out);
    if (out.reply.code != yvo_e_ok) return out;
    std::set<value> tails;
    for (const auto & content_held : context.entries.values(entry))
        if (content_held)
            tails.insert(content_held->size() >= offset
                             ? content_held->substr(static_cast<std::size_t>(offset))
                             : std::string{});
    if (!may_have_read(tails, read))
        out.problems.push_back(
            fmt::format("yvo_reserved_blob_get read '{}' from {} of {}, which no content the "
                        "model holds has",
                        read, offset, entry));
    return out;
}

// A read of the entry's own node, by its address.
operation_result direct_read(soak_context & context, const std::string & entry, bool integer)
{
    const auto uri = owner_uri(context, entry);
    const bool listing = context.chance.chance(30);
    operation_result out;
    out.kind = listing ? "yvo_direct_prefix_get" : integer ? "yvo_direct_int_get" : "yvo_direct_blob_get";
    out.statement = fmt::format("{}({}, {})", out.kind, uri, entry);
    note_call(out.statement);
    yvo_direct_handle_t direct = yvo_direct_connect(context.handle, uri.c_str());
    if (direct == nullptr) {
        out.problems.push_back(fmt::format("yvo_direct_connect({}) failed", uri));
        return out;
    }
    std::int64_t number = 0;
    const void * content = nullptr;
    std::size_t size = 0;
    const char ** names = nullptr;
    out.reply = timed_call(context.handle, [&] {
        if (listing) return yvo_direct_prefix_get(direct, entry.c_str(), 10, &names, &size);
        return integer ? yvo_direct_int_get(direct, entry.c_str(), &number)
                       : yvo_direct_blob_get(direct, entry.c_str(), &content, &size);
    });
    yvo_direct_close(direct);
    value read;
    if (out.reply.code == yvo_e_ok && !listing)
        read = integer ? std::to_string(number) : std::string{static_cast<const char *>(content), size};
    if (content != nullptr) yvo_release(context.handle, content);
    if (listing) {
        bool named = false;
        for (std::size_t k = 0; k < size && names != nullptr; ++k)
            named = named || entry == names[k];
        if (names != nullptr) yvo_release(context.handle, names);
        // The prefix is the entry's own name: it lists the entry when it is there.
        const auto & may_hold = context.entries.values(entry);
        if (out.reply.code == yvo_e_ok && !named)
            out.problems.push_back(fmt::format("yvo_direct_prefix_get of {} did not list it", entry));
        if (out.reply.code == yvo_e_ok && named && may_hold.size() == 1 && may_hold.contains(std::nullopt))
            out.problems.push_back(
                fmt::format("yvo_direct_prefix_get listed {}, which the model has absent", entry));
        if (out.reply.code == yvo_e_alias_not_found && !may_hold.contains(std::nullopt))
            out.problems.push_back(
                fmt::format("yvo_direct_prefix_get did not find {}, which the model has present", entry));
        return out;
    }
    check_read(context, entry, out, read);
    return out;
}

// yvo_get_expiry_time of a blob whose expiry the soak changes, and
// yvo_trim_entry, which changes no value.
operation_result expiry_or_trim(soak_context & context, const std::string & entry)
{
    const bool expiry = context.chance.chance(50);
    const std::string & read = expiry ? context.chance.pick(expiry_entries) : entry;
    operation_result out;
    out.kind = expiry ? "yvo_get_expiry_time" : "yvo_trim_entry";
    out.statement = fmt::format("{}({})", out.kind, read);
    note_call(out.statement);
    std::int64_t expires = 0;
    std::uint64_t trimmed = 0;
    out.reply = timed_call(context.handle, [&] {
        return expiry ? yvo_get_expiry_time(context.handle, read.c_str(), &expires)
                      : yvo_trim_entry(context.handle, read.c_str(), &trimmed);
    });
    check_found(context, read, out);
    if (!expiry || out.reply.code != yvo_e_ok) return out;
    const auto & spans = context.entries.expiries(read);
    if (std::none_of(spans.begin(), spans.end(),
                     [&](const expiry_span & span) { return span.holds(expires); }))
        out.problems.push_back(
            fmt::format("yvo_get_expiry_time gave {} for {}, which the model does not hold", expires, read));
    return out;
}

} // namespace

operation_result entry_read(soak_context & context, std::uint64_t)
{
    const bool integer = context.chance.chance(50);
    const auto & entry = context.chance.pick(integer ? integer_entries : blob_entries);
    switch (context.chance.below(4)) {
    case 0:
        return description_read(context, entry, integer);
    case 1:
        return integer ? description_read(context, entry, integer) : content_read(context, entry);
    case 2:
        return expiry_or_trim(context, entry);
    default:
        return direct_read(context, entry, integer);
    }
}

} // namespace yvo::soak

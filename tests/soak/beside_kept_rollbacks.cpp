#include "soak/beside_kept_rollbacks.hpp"

#include "api/live_handle.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <string>
#include <vector>

namespace yvo::soak {

namespace {

// The place of the row a write into a table gives: after the places of the
// rows of the operation whose number it carries (0 to 7), inside its span.
constexpr std::int64_t used_place = 8;

struct one_use
{
    std::string what;
    std::function<answer()> call;
    // Records in the models what the answer claims.
    std::function<void(const answer &)> record;
};

// A row written into a table a creation may have made.
void add_table_uses(soak_context & context, std::uint64_t number, std::vector<one_use> & uses)
{
    for (const auto & table : context.table_names) {
        if (context.model.table(table).existence != presence::maybe) continue;
        const auto id = row_id(number, used_place);
        const auto second = row_second(number, used_place);
        const std::string statement = fmt::format("INSERT INTO {} ($timestamp, v, u) VALUES ({}, {}, 0)",
                                                  table, time_literal(second), id);
        uses.push_back({statement,
                        [&context, statement] { return timed_query(context.second_handle, statement); },
                        [&context, table, id, second](const answer & reply) {
                            context.model.add_rows(table, {{id, {second, presence::present, {0}}}},
                                                   claimed_by(reply.code));
                        }});
    }
}

// A link a tag change may have left standing, attached again.
void add_link_uses(soak_context & context, std::vector<one_use> & uses)
{
    for (const auto * targets : {&integer_entries, &blob_entries, &ttl_tables})
        for (const auto & target : *targets)
            for (const auto & tag : soak_tags) {
                if (context.entries.link_state(target, tag) != presence::maybe) continue;
                uses.push_back(
                    {fmt::format("yvo_attach_tag({}, {})", target, tag),
                     [&context, target, tag] {
                         return timed_call(context.second_handle, [&] {
                             return yvo_attach_tag(context.second_handle, target.c_str(), tag.c_str());
                         });
                     },
                     [&context, target, tag](const answer & reply) {
                         // Already tagged: it carries the tag, as asked.
                         const outcome claimed =
                             reply.code == yvo_e_tag_already_set ? outcome::applied : entry_claim(reply.code);
                         context.entries.attach(target, {tag}, claimed);
                     }});
            }
}

// An entry a removal may have taken, written again.
void add_entry_uses(soak_context & context, std::uint64_t number, std::vector<one_use> & uses)
{
    const auto may_be_removed = [&](const std::string & entry) {
        const auto & held = context.entries.values(entry);
        return held.contains(std::nullopt) && held.size() > 1;
    };
    for (const auto & entry : blob_entries) {
        if (!may_be_removed(entry)) continue;
        const std::string content = fmt::format("w{}", number);
        uses.push_back({fmt::format("yvo_blob_update({}, '{}')", entry, content),
                        [&context, entry, content] {
                            return timed_call(context.second_handle, [&] {
                                return yvo_blob_update(context.second_handle, entry.c_str(), content.data(),
                                                       content.size(), yvo_never_expires);
                            });
                        },
                        [&context, entry, content](const answer & reply) {
                            context.entries.update(entry, content, entry_claim(reply.code));
                        }});
    }
    for (const auto & entry : integer_entries) {
        if (!may_be_removed(entry)) continue;
        const auto value = static_cast<std::int64_t>(number);
        uses.push_back({fmt::format("yvo_int_update({}, {})", entry, value),
                        [&context, entry, value] {
                            return timed_call(context.second_handle, [&] {
                                return yvo_int_update(context.second_handle, entry.c_str(), value,
                                                      yvo_never_expires);
                            });
                        },
                        [&context, entry, value](const answer & reply) {
                            context.entries.update(entry, std::to_string(value), entry_claim(reply.code));
                        }});
    }
}

} // namespace

bool keeps_rollbacks(yvo_handle_t handle)
{
    auto * client = api::live_client(handle);
    return client != nullptr && !client->rollbacks().empty();
}

operation_result use_what_may_stand(soak_context & context, std::uint64_t number)
{
    std::vector<one_use> uses;
    add_table_uses(context, number, uses);
    add_link_uses(context, uses);
    add_entry_uses(context, number, uses);
    if (uses.empty()) return nothing_to_do("what may stand, used beside the kept rollbacks");
    random_source chance{number * 0x9E3779B97F4A7C15ull + 0x5DEECE66Dull};
    operation_result out;
    out.kind = "what may stand, used beside the kept rollbacks";
    std::vector<std::string> done;
    const auto count = chance.between(1, 3);
    for (std::int64_t k = 0; k < count && !uses.empty(); ++k) {
        const auto at = chance.below(uses.size());
        auto use = std::move(uses[at]);
        uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(at));
        note_call(use.what);
        const answer reply = use.call();
        use.record(reply);
        done.push_back(
            fmt::format("{} on the second handle: 0x{:08X} \"{}\"", use.what, reply.code, reply.message));
        out.reply = reply;
        out.claimed = claimed_by(reply.code);
    }
    out.statement = fmt::format("{}", fmt::join(done, "; "));
    return out;
}

} // namespace yvo::soak

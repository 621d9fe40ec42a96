// The raw table data calls and the symbol-table export and import. The
// chunks are the nodes' own: the soak lays them into each node's raw store
// by hand, as a node that stored them would hold them, and checks that a key
// listing or an iteration that succeeds hands out exactly those. The put is
// for clusters of one node: on the soak's three it must refuse (or fail as a
// call that reached no node, where the node it asks the ring of is down) and send
// nothing. The soak's tables carry no symbol column, so an export that
// succeeds is "[]"; an import of a symbol table of the soak's own that
// succeeds leaves its index entry on the cluster, and an import of one that
// exists succeeds only when told to leave existing tables alone.

#include "soak/operations.hpp"

#include "records/entries/symbol_table_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace yvo::soak {

namespace {

const std::vector<std::string> raw_tables = {"raw0", "raw1"};

// Every node's chunks of the table, node by node.
std::vector<std::vector<std::string>> stored_chunks(soak_context & context, const std::string & table)
{
    std::vector<std::vector<std::string>> out;
    context.nodes.change_stores([&](test_node::stores & all) {
        for (auto & node : all.raw_tables)
            out.push_back(node.with_contents([&](test_node::raw_table_store::contents & c) {
                const auto found = c.chunks.find(table);
                return found == c.chunks.end() ? std::vector<std::string>{} : found->second;
            }));
    });
    return out;
}

void lay_chunk(soak_context & context, const std::string & table, std::uint64_t number)
{
    const auto node = static_cast<std::size_t>(context.chance.below(3));
    context.nodes.change_stores([&](test_node::stores & all) {
        if (node < all.raw_tables.size())
            all.raw_tables[node].add_chunk(table, fmt::format("chunk {}", number));
    });
}

std::multiset<std::string> every_chunk(const std::vector<std::vector<std::string>> & nodes)
{
    std::multiset<std::string> out;
    for (const auto & node : nodes)
        out.insert(node.begin(), node.end());
    return out;
}

operation_result put_refused(soak_context & context, const std::string & table, std::uint64_t number)
{
    const auto before = stored_chunks(context, table);
    const std::string bytes = fmt::format("put {}", number);
    const yvo_raw_table_serialized_chunk_t chunks[] = {{bytes.data(), bytes.size()}};
    operation_result out;
    out.kind = "yvo_put_raw_table_data";
    out.statement = fmt::format("yvo_put_raw_table_data({}, 1 chunk)", table);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return yvo_put_raw_table_data(context.handle, table.c_str(), nullptr, chunks, 1);
    });
    out.claimed = outcome::not_applied;
    // The put learns the ring's size from a node: where that node is
    // stopped or its answer lost, it fails as a call that reached no node,
    // and where that answer is unreadable, as an invalid reply; either
    // claims nothing stored, which the store check below holds it to. Under
    // faults the node's answer (a status it was made to carry) may be the
    // fault's own.
    const bool unreached = (out.reply.code & 0xFF000000u) == 0xD2000000u ||
                           (out.reply.code & 0xFF000000u) == 0xD3000000u ||
                           out.reply.code == yvo_e_invalid_reply;
    const bool failed_by_fault =
        context.under_faults && out.reply.code != yvo_e_ok && out.reply.code != yvo_e_ok_created;
    if (out.reply.code != yvo_e_invalid_argument && !unreached && !failed_by_fault)
        out.problems.push_back(
            fmt::format("yvo_put_raw_table_data on three nodes answered 0x{:08X} \"{}\", not "
                        "the refusal of a cluster of more than one node",
                        out.reply.code, out.reply.message));
    if (stored_chunks(context, table) != before)
        out.problems.push_back("yvo_put_raw_table_data on three nodes stored a chunk");
    return out;
}

operation_result key_listing(soak_context & context, const std::string & table)
{
    const auto stored = stored_chunks(context, table);
    operation_result out;
    out.kind = "yvo_raw_table_get_all_keys";
    out.statement = fmt::format("yvo_raw_table_get_all_keys({})", table);
    note_call(out.statement);
    yvo_raw_table_key_t * keys = nullptr;
    std::uint64_t count = 0;
    out.reply = timed_call(context.handle, [&] {
        return yvo_raw_table_get_all_keys(context.handle, table.c_str(), 0, &keys, &count);
    });
    if (out.reply.code == yvo_e_ok) {
        std::multiset<std::string> seen, expected;
        for (std::uint64_t i = 0; i < count; ++i)
            seen.insert(fmt::format("{} {} {}", keys[i].type,
                                    std::string{static_cast<const char *>(keys[i].data), keys[i].size},
                                    keys[i].number));
        for (const auto & node : stored)
            for (std::size_t i = 0; i < node.size(); ++i)
                expected.insert(fmt::format("1 {}/{} {}", table, i, node[i].size()));
        if (seen != expected)
            out.problems.push_back(
                fmt::format("yvo_raw_table_get_all_keys({}) answered {} keys where the nodes "
                            "hold {}",
                            table, seen.size(), expected.size()));
    }
    if (keys != nullptr) yvo_release(context.handle, keys);
    return out;
}

operation_result iteration(soak_context & context, const std::string & table)
{
    const auto stored = every_chunk(stored_chunks(context, table));
    operation_result out;
    out.kind = "yvo_raw_table_data_iteration";
    out.statement = fmt::format("yvo_raw_table_data_iteration_begin({}) and its steps", table);
    note_call(out.statement);
    yvo_raw_table_iterator_t it = nullptr;
    out.reply = timed_call(context.handle, [&] {
        return yvo_raw_table_data_iteration_begin(context.handle, table.c_str(), nullptr, &it);
    });
    if (out.reply.code != yvo_e_ok) {
        if (it != nullptr)
            out.problems.push_back("a failed yvo_raw_table_data_iteration_begin gave an iterator");
        return out;
    }
    std::multiset<std::string> seen;
    answer step;
    for (std::size_t steps = 0; steps <= stored.size() + 1; ++steps) {
        yvo_raw_table_serialized_chunk_t * batches = nullptr;
        std::uint64_t count = 0;
        step = timed_call(context.handle,
                          [&] { return yvo_raw_table_data_iteration_next(it, &batches, &count); });
        if (step.code == yvo_e_ok)
            for (std::uint64_t i = 0; i < count; ++i)
                if (batches[i].size != 0)
                    seen.insert(std::string{static_cast<const char *>(batches[i].data), batches[i].size});
        if (batches != nullptr) yvo_release(context.handle, batches);
        if (step.code != yvo_e_ok) break;
    }
    yvo_release(context.handle, it);
    if (!std::ranges::includes(stored, seen))
        out.problems.push_back(
            fmt::format("the iteration of {} handed out a chunk no node holds, or one twice", table));
    if (step.code == yvo_e_iterator_end && seen != stored)
        out.problems.push_back(
            fmt::format("the iteration of {} ended after {} of the {} chunks the nodes hold", table,
                        seen.size(), stored.size()));
    if (step.code == yvo_e_ok)
        out.problems.push_back(fmt::format("the iteration of {} did not end after every chunk", table));
    out.reply = step.code == yvo_e_iterator_end ? out.reply : step;
    return out;
}

operation_result close_all(soak_context & context)
{
    operation_result out;
    out.kind = "yvo_raw_table_data_iteration_close_all";
    out.statement = out.kind;
    note_call(out.statement);
    out.reply =
        timed_call(context.handle, [&] { return yvo_raw_table_data_iteration_close_all(context.handle); });
    return out;
}

bool symtable_stands(soak_context & context, const std::string & name)
{
    const std::string index = symbol_table_names::index_alias(name).name;
    bool stands = false;
    context.nodes.change_stores([&](test_node::stores & all) {
        for (const auto & node : all.entries)
            stands = stands || node.contains(index);
    });
    return stands;
}

operation_result symtables_export(soak_context & context)
{
    const auto tables = present_tables(context);
    if (tables.empty()) return nothing_to_do("yvo_ts_bulk_symtables_export");
    const auto & table = context.chance.pick(tables);
    operation_result out;
    out.kind = "yvo_ts_bulk_symtables_export";
    out.statement = fmt::format("yvo_ts_bulk_symtables_export({})", table);
    note_call(out.statement);
    const char * json = nullptr;
    std::size_t length = 0;
    out.reply = timed_call(context.handle, [&] {
        return yvo_ts_bulk_symtables_export(context.handle, table.c_str(), &json, &length);
    });
    const std::string text = json == nullptr ? std::string{} : std::string{json, length};
    if (json != nullptr) yvo_release(context.handle, json);
    if (out.reply.code == yvo_e_ok && text != "[]")
        out.problems.push_back(fmt::format(
            "yvo_ts_bulk_symtables_export({}), a table without symbol columns, gave {}", table, text));
    return out;
}

operation_result symtables_import(soak_context & context, std::uint64_t number)
{
    static std::vector<std::string> imported;
    const bool again = !imported.empty() && context.chance.chance(30);
    const std::string name = again ? context.chance.pick(imported) : fmt::format("soak_sym_{}", number);
    const bool stood = symtable_stands(context, name);
    const bool skip = context.chance.chance(50);
    const std::string text = fmt::format(
        R"([{{"symtable":"{}","entries":[{{"code":0,"symbol":"a{}"}},{{"code":1,"symbol":"b"}}]}}])", name,
        number);
    const yvo_raw_table_options_t options{skip ? 1 : 0, {0}};
    operation_result out;
    out.kind = "yvo_ts_bulk_symtables_import";
    out.statement =
        fmt::format("yvo_ts_bulk_symtables_import({}{})", name, skip ? ", leaving existing ones" : "");
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return yvo_ts_bulk_symtables_import(context.handle, &options, text.data(), text.size());
    });
    out.claimed = entry_claim(out.reply.code);
    if (!again) imported.push_back(name);
    const bool stands = symtable_stands(context, name);
    if (out.reply.code == yvo_e_ok && !stands)
        out.problems.push_back(
            fmt::format("{} answered a success and the symbol table is not there", out.statement));
    if (out.reply.code == yvo_e_ok && stood && !skip)
        out.problems.push_back(
            fmt::format("{} answered a success where the symbol table existed already", out.statement));
    if (out.reply.code == yvo_e_alias_already_exists && !stood)
        out.problems.push_back(
            fmt::format("{} answered that the symbol table exists where it did not", out.statement));
    // A failure that claims nothing was done leaves no table behind.
    if (out.claimed == outcome::not_applied && !stood && stands)
        out.problems.push_back(
            fmt::format("{} answered a failure and the symbol table stands", out.statement));
    return out;
}

} // namespace

operation_result raw_table_call(soak_context & context, std::uint64_t number)
{
    const auto & table = context.chance.pick(raw_tables);
    if (context.chance.chance(40)) lay_chunk(context, table, number);
    switch (context.chance.below(6)) {
    case 0:
        return put_refused(context, table, number);
    case 1:
        return key_listing(context, table);
    case 2:
        return iteration(context, table);
    case 3:
        return close_all(context);
    case 4:
        return symtables_export(context);
    default:
        return symtables_import(context, number);
    }
}

} // namespace yvo::soak

#include "client/readers/symbol_table_remote.hpp"

#include "client/entries/integers.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_policies.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/transaction.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/error_string.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "time/number_text.hpp"
#include "util/int_from_string.hpp"
#include "util/printable_ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace yvo::client::sym {
namespace {

using operations = std::vector<yvo_operation_t>;
// Decimal code text to symbol: the code entries an insertion still writes.
using codes_to_write =
    std::unordered_map<std::string, std::string, tools::string_hasher, tools::string_equal_to,
                       tbb::scalable_allocator<std::pair<const std::string, std::string>>>;

alias<const char *> pointer_alias(const alias<> & name) noexcept
{
    return {name.id, name.name.c_str()};
}

// One zero-filled record per alias, pointing at it.
operations make_operations(const std::vector<std::string> & aliases, yvo_operation_type_t kind)
{
    operations ops(aliases.size());
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        ops[i].type = kind;
        ops[i].alias = aliases[i].c_str();
        ops[i].error = yvo_e_uninitialized;
    }
    return ops;
}

std::vector<std::string> prefix_keys_for_syms(const std::string & table, const symbol_set & symbols)
{
    const std::string prefix = symbol_table_names::symbol_prefix(table);
    std::vector<std::string> aliases;
    aliases.reserve(symbols.size());
    for (const auto & symbol : symbols)
        aliases.push_back(prefix + symbol);
    return aliases;
}

// The symbol or code text after an entry's prefix.
std::string_view after_prefix(const yvo_operation_t & op, std::size_t prefix_size) noexcept
{
    const std::string_view alias{op.alias};
    return alias.substr(std::min(prefix_size, alias.size()));
}

// An entry name the cluster would refuse is refused before anything is
// sent, never cut: a cut name would be another symbol's.
yvo_error_t check_alias_lengths(const std::vector<std::string> & aliases)
{
    for (const auto & alias : aliases)
        if (alias.size() > max_alias_length) {
            log::emit(log::level::error, "Got too big {} (max {} characters)", "symbol entry name",
                      max_alias_length);
            return yvo_e_alias_too_long;
        }
    return yvo_e_ok;
}

bool holds_zero_byte(const std::string & symbol) noexcept
{
    return symbol.find('\0') != std::string::npos;
}

void log_zero_byte(const std::string & symbol)
{
    log::emit(log::level::error, "Null characters are forbidden in symbol names: see '{}'",
              printable_ascii_string{symbol});
}

// What a run leaves with the objects tracker (blob contents) goes once the
// records have been read.
struct release_on_exit
{
    node_client_base & handle;
    const yvo_operation_t * key;

    ~release_on_exit()
    {
        if (handle.valid()) handle.objects().release(key);
    }
};

// Queues the operations grouped by owner and runs them; each operation's
// outcome is in its record.
yvo_error_t run_grouped(node_client_base & handle, batch_token & batch, std::span<yvo_operation_t> ops,
                        chord::carrier_type kind)
{
    if (const auto error = queue_operations_grouped(ops, kind, batch, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    attach_batch_user_properties(handle, batch);
    update_results_batch_policy policy{handle.perf(), handle.objects(), ops};
    if (const auto error = run_requests_grouped(handle, batch, policy); error.failed())
        return map_error(error, yvo_e_origin_system_remote);
    return yvo_e_ok;
}

// Reads the entries on a ring snapshot, without a transaction identity.
yvo_error_t run_reads(node_client_base & handle, std::span<yvo_operation_t> ops)
{
    transaction_token token;
    if (const auto error =
            handle.initialize_token(token, yvo::id{}, ring_mapping::cached, uuid_generation::none))
        return error;
    batch_token batch{std::move(token)};
    return run_grouped(handle, batch, ops, chord::carrier_type::operation_batch);
}

// The first outcome other than found or not found ends a walk.
bool ends_walk(yvo_error_t error) noexcept
{
    return error != yvo_e_ok && error != yvo_e_alias_not_found;
}

using symbol_transaction = transaction<node_client_base>;

// Writes inside the transaction. Entries written make participants; a
// creation that lost to another writer is not an error here.
yvo_error_t commit_operations(symbol_transaction & tx, node_client_base & handle,
                              std::span<yvo_operation_t> ops)
{
    if (ops.empty()) return yvo_e_ok;
    batch_token batch{tx.token()};
    if (const auto error = queue_operations_grouped(ops, chord::carrier_type::transactional, batch,
                                                    on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    attach_batch_user_properties(handle, batch);
    update_results_batch_policy policy{handle.perf(), handle.objects(), ops};
    const auto run = run_requests_grouped(handle, batch, policy);

    yvo_error_t result = yvo_e_ok;
    for (const auto & op : ops) {
        // An entry whose answer was lost, late or unreadable may stand on
        // its node all the same: the rollback must reach it too.
        const bool unanswered = op.error == yvo_e_uninitialized || answer_unknown(op.error);
        if (is_failure(op.error) && op.error != yvo_e_alias_already_exists) result = op.error;
        if (is_failure(op.error) && !unanswered) continue;
        tx.queue_for_commit(compute_alias_id(op.alias), op.alias);
    }
    return run.failed() ? map_error(run, yvo_e_origin_system_remote) : result;
}

yvo_error_t register_new_symbols(std::size_t prefix_size, std::span<const yvo_operation_t> ops,
                                 codes_to_write & codes, symbol_code_map & inserted, symbol_set & existing)
{
    codes.reserve(codes.size() + ops.size());
    inserted.reserve(inserted.size() + ops.size());
    existing.reserve(existing.size() + ops.size());
    for (const auto & op : ops) {
        const std::string_view symbol = after_prefix(op, prefix_size);
        if (op.error == yvo_e_alias_already_exists) {
            existing.emplace(symbol);
            continue;
        }
        if (is_failure(op.error)) return op.error;
        inserted.try_emplace(std::string{symbol}, op.int_put.value);
        codes.try_emplace(util::int_to_string(op.int_put.value), symbol);
    }
    return yvo_e_ok;
}

// The code entries of the new symbols. The aliases of the symbol entries are
// no longer needed and are reused: there are at least as many of them.
// Operation batches refuse an empty content, so the empty symbol gets no
// code entry: its code reads as missing, which every reader turns into the
// same empty text.
operations make_codes_put_batch(const codes_to_write & codes, const std::string & table,
                                std::span<std::string> aliases)
{
    const std::string prefix = symbol_table_names::code_prefix(table);
    operations ops;
    ops.reserve(codes.size());
    std::size_t i = 0;
    for (const auto & [code, symbol] : codes) {
        if (symbol.empty()) continue;
        ops.emplace_back();
        aliases[i].assign(prefix).append(code);
        auto & op = ops[i];
        op.type = yvo_op_blob_put;
        op.alias = aliases[i].c_str();
        op.error = yvo_e_uninitialized;
        op.blob_put.content = symbol.data();
        op.blob_put.content_size = symbol.size();
        ++i;
    }
    return ops;
}

// The symbol entries of the pairs, created with their codes.
operations make_symbol_creations(const std::vector<std::string> & aliases, const symbol_set * symbols,
                                 const symbol_code_map * pairs, std::int64_t first)
{
    auto ops = make_operations(aliases, yvo_op_int_put);
    if (symbols != nullptr) {
        for (std::size_t i = 0; i < ops.size(); ++i)
            ops[i].int_put.value = first + static_cast<std::int64_t>(i);
    } else {
        std::size_t i = 0;
        for (const auto & pair : *pairs)
            ops[i++].int_put.value = pair.second;
    }
    return ops;
}

std::int64_t now_microseconds() noexcept
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 1000;
}

} // namespace

version_result remote::ensure_symbol_table_version(const std::string & table) const
{
    const auto name = symbol_table_names::version_alias(table);
    std::int64_t value = 0;
    const auto read = int64_get(handle_, pointer_alias(name), value);
    if (!is_failure(read)) return {value, read};
    if (read != yvo_e_alias_not_found) return {0, read};

    value = now_microseconds();
    const auto created = int64_put(handle_, pointer_alias(name), value, yvo::timespec{}).code;
    if (created == yvo_e_alias_already_exists) {
        const auto again = int64_get(handle_, pointer_alias(name), value);
        return is_failure(again) ? version_result{0, again} : version_result{value, again};
    }
    return is_failure(created) ? version_result{0, created} : version_result{value, created};
}

code_range remote::allocate_key_space(const std::string & table, std::uint64_t count) const
{
    if (count > max_allocation) return {0, 0, yvo_e_internal_local};
    const auto name = symbol_table_names::index_alias(table);
    const auto amount = static_cast<std::int64_t>(count);
    const auto add = [&]() -> code_range {
        std::int64_t end = 0;
        const auto added = int64_add(handle_, pointer_alias(name), amount, &end).code;
        if (is_failure(added)) return {0, 0, added};
        return {end, end - amount, added};
    };
    const auto added = add();
    if (added.error != yvo_e_alias_not_found) return added;
    // The table has no index yet: the first creation wins, a loser adds.
    const auto created = int64_put(handle_, pointer_alias(name), amount, yvo::timespec{}).code;
    if (created == yvo_e_alias_already_exists) return add();
    return {amount, 0, created};
}

count_result remote::fetch_symbols_count(const std::string & table) const
{
    const auto name = symbol_table_names::index_alias(table);
    std::int64_t value = 0;
    const auto read = int64_get(handle_, pointer_alias(name), value);
    if (is_failure(read)) return {0, read};
    if (value < 0) {
        log::emit(log::level::error, "Got invalid symbol table index");
        return {0, yvo_e_data_corruption};
    }
    return {value, read};
}

yvo_error_t remote::sym_lookup(const std::string & table, const symbol_set & symbols, symbol_code_map & found,
                               symbol_set & missing) const
{
    for (const auto & symbol : symbols)
        if (holds_zero_byte(symbol)) {
            log_zero_byte(symbol);
            return yvo_e_invalid_argument;
        }
    if (symbols.empty()) return yvo_e_ok;
    const auto aliases = prefix_keys_for_syms(table, symbols);
    if (const auto error = check_alias_lengths(aliases)) return error;
    auto ops = make_operations(aliases, yvo_op_int_get);
    const release_on_exit release{handle_, ops.data()};
    if (const auto error = run_reads(handle_, ops)) return error;

    const std::size_t prefix_size = symbol_table_names::symbol_prefix(table).size();
    found.reserve(found.size() + ops.size());
    missing.reserve(missing.size() + ops.size());
    for (const auto & op : ops) {
        if (ends_walk(op.error)) return op.error;
        const std::string_view symbol = after_prefix(op, prefix_size);
        if (op.error == yvo_e_ok)
            found.try_emplace(std::string{symbol}, op.int_get.value);
        else
            missing.emplace(symbol);
    }
    return yvo_e_ok;
}

yvo_error_t remote::code_lookup(const std::string & table, const code_set & codes, code_symbol_map & found,
                                code_set & missing) const
{
    if (codes.empty()) return yvo_e_ok;
    const std::string prefix = symbol_table_names::code_prefix(table);
    std::vector<std::string> aliases;
    aliases.reserve(codes.size());
    for (const auto code : codes)
        aliases.push_back(prefix + util::int_to_string(code));
    if (const auto error = check_alias_lengths(aliases)) return error;
    auto ops = make_operations(aliases, yvo_op_blob_get);
    const release_on_exit release{handle_, ops.data()};
    if (const auto error = run_reads(handle_, ops)) return error;

    found.reserve(found.size() + ops.size());
    missing.reserve(missing.size() + ops.size());
    code_set missed;
    for (const auto & op : ops) {
        std::int64_t code = 0;
        if (util::int_from_string(after_prefix(op, prefix.size()), code)) {
            log::emit(log::level::error, "could not parse {}", op.alias);
            return yvo_e_invalid_argument;
        }
        if (ends_walk(op.error)) return op.error;
        if (op.error == yvo_e_ok) {
            found.try_emplace(code, static_cast<const char *>(op.blob_get.content), op.blob_get.content_size);
        } else {
            missing.insert(code);
            missed.insert(code);
        }
    }
    return find_the_empty_symbol(table, missed, found, missing);
}

// The empty symbol has no code entry (a batch cannot write empty content):
// its symbol entry tells which of the codes read as missing is its own.
yvo_error_t remote::find_the_empty_symbol(const std::string & table, const code_set & missed,
                                          code_symbol_map & found, code_set & missing) const
{
    if (missed.empty()) return yvo_e_ok;
    symbol_code_map codes;
    symbol_set unknown;
    if (const auto error = sym_lookup(table, symbol_set{std::string{}}, codes, unknown)) return error;
    const auto empty = codes.find(std::string{});
    if (empty == codes.end() || !missed.contains(empty->second)) return yvo_e_ok;
    found.try_emplace(empty->second);
    missing.erase(empty->second);
    return yvo_e_ok;
}

yvo_error_t remote::insert_syms(const std::string & table, const symbol_set & symbols,
                                symbol_code_map & inserted, symbol_set & existing) const
{
    if (symbols.empty()) return yvo_e_ok;
    auto aliases = prefix_keys_for_syms(table, symbols);
    if (const auto error = check_alias_lengths(aliases)) return error;
    const auto range = allocate_key_space(table, symbols.size());
    if (is_failure(range.error)) return range.error;

    transaction_token token;
    if (const auto error =
            handle_.initialize_token(token, yvo::id{}, ring_mapping::cached, uuid_generation::generate))
        return error;
    // Left open or precommitted on any way out, the transaction rolls back.
    symbol_transaction tx{handle_, std::move(token)};

    auto creations = make_symbol_creations(aliases, &symbols, nullptr, range.begin);
    if (const auto error = commit_operations(tx, handle_, creations); is_failure(error)) return error;

    codes_to_write codes;
    const std::size_t prefix_size = symbol_table_names::symbol_prefix(table).size();
    if (const auto error = register_new_symbols(prefix_size, creations, codes, inserted, existing))
        return error;

    auto puts = make_codes_put_batch(codes, table, aliases);
    // A code entry name too long rolls back the symbol entries with it.
    if (const auto error = check_alias_lengths(aliases)) return error;
    return tx.finalize(commit_operations(tx, handle_, puts));
}

yvo_error_t remote::insert_syms(const std::string & table, const symbol_code_map & symbols,
                                std::int64_t largest, symbol_code_map & inserted) const
{
    // What the note says was logged where it was made.
    std::string note;
    return insert_syms(table, symbols, largest, inserted, note);
}

yvo_error_t remote::insert_syms(const std::string & table, const symbol_code_map & symbols,
                                std::int64_t largest, symbol_code_map & inserted, std::string & note) const
{
    if (symbols.empty()) return yvo_e_ok;
    if (largest > max_imported_code || largest < 0) return yvo_e_invalid_argument;
    code_set seen;
    seen.reserve(symbols.size());
    for (const auto & [symbol, code] : symbols) {
        if (holds_zero_byte(symbol)) {
            log_zero_byte(symbol);
            return yvo_e_invalid_argument;
        }
        if (code < 0 || code > largest || !seen.insert(code).second) return yvo_e_invalid_argument;
    }
    const std::string prefix = symbol_table_names::symbol_prefix(table);
    std::vector<std::string> aliases;
    aliases.reserve(symbols.size());
    for (const auto & pair : symbols)
        aliases.push_back(prefix + pair.first);
    if (const auto error = check_alias_lengths(aliases)) return error;

    transaction_token token;
    if (const auto error =
            handle_.initialize_token(token, yvo::id{}, ring_mapping::cached, uuid_generation::generate))
        return error;
    symbol_transaction tx{handle_, std::move(token)};
    auto creations = make_symbol_creations(aliases, nullptr, &symbols, 0);
    std::vector<std::string> index_alias{symbol_table_names::index_alias(table).name};
    auto index = make_operations(index_alias, yvo_op_int_put);
    index[0].int_put.value = largest + 1;
    codes_to_write codes;
    operations puts;
    const auto written = [&]() -> yvo_error_t {
        if (const auto error = commit_operations(tx, handle_, creations); is_failure(error)) return error;
        symbol_set existing;
        if (const auto error = register_new_symbols(prefix.size(), creations, codes, inserted, existing))
            return error;
        if (!existing.empty()) return yvo_e_alias_already_exists;
        puts = make_codes_put_batch(codes, table, aliases);
        if (const auto error = check_alias_lengths(aliases)) return error;
        if (const auto error = commit_operations(tx, handle_, puts); is_failure(error)) return error;
        const auto error = commit_operations(tx, handle_, index);
        if (error == yvo_e_ok && index[0].error == yvo_e_alias_already_exists)
            return yvo_e_alias_already_exists;
        return error;
    }();
    // The entries stand on their nodes as they are written: a rollback that
    // some node never confirmed, or a commit it never confirmed, is told in
    // `note`, never as a failure that says nothing was written.
    const auto ended = finalize_standing_changes(tx, written, note);
    if (ended == yvo_e_transaction_partial_failure && tx.commit_decided() &&
        holds_exactly(table, symbols, largest)) {
        log::emit(log::level::info, "symbol table '{}' reads back whole after its commit: {}",
                  printable_ascii_string{table}, note);
        note.clear();
    } else if (is_failure(ended)) {
        return ended;
    }

    const auto version = ensure_symbol_table_version(table).error;
    if (!is_failure(version)) return version;
    note = fmt::format("Writing symbol table '{}': the table was written, but making its version entry "
                       "failed ({}); the table's first reader makes it.",
                       printable_ascii_string{table}, error_string(version));
    log::emit(log::level::error, "{}", note);
    return yvo_e_partial_failure;
}

// Every pair of `symbols` reads back with its code, every code with its
// symbol, and the index reads largest + 1.
bool remote::holds_exactly(const std::string & table, const symbol_code_map & symbols,
                           std::int64_t largest) const
{
    const auto count = fetch_symbols_count(table);
    if (is_failure(count.error) || count.count != largest + 1) return false;
    symbol_set asked;
    code_set codes;
    asked.reserve(symbols.size());
    codes.reserve(symbols.size());
    for (const auto & [symbol, code] : symbols) {
        asked.insert(symbol);
        codes.insert(code);
    }
    symbol_code_map found;
    symbol_set missing;
    if (is_failure(sym_lookup(table, asked, found, missing)) || found != symbols) return false;
    code_symbol_map texts;
    code_set unread;
    if (is_failure(code_lookup(table, codes, texts, unread)) || !unread.empty()) return false;
    return std::ranges::all_of(symbols, [&](const auto & pair) {
        const auto text = texts.find(pair.second);
        return text != texts.end() && text->second == pair.first;
    });
}

yvo_error_t remote::lookup_or_insert_syms(const std::string & table, const symbol_set & symbols,
                                          symbol_code_map & result) const
{
    symbol_set missing;
    if (const auto error = sym_lookup(table, symbols, result, missing)) return error;
    return insert_missing_syms(table, missing, result);
}

yvo_error_t remote::insert_missing_syms(const std::string & table, const symbol_set & missing,
                                        symbol_code_map & result) const
{
    if (missing.empty()) return yvo_e_ok;
    symbol_code_map inserted;
    symbol_set existing;
    if (const auto error = insert_syms(table, missing, inserted, existing); is_failure(error)) return error;
    for (const auto & pair : inserted)
        result.insert(pair);
    if (existing.empty()) return yvo_e_ok;

    // Another writer created these since the first lookup: take its codes.
    symbol_set still_missing;
    if (const auto error = sym_lookup(table, existing, inserted, still_missing)) return error;
    if (!still_missing.empty()) return yvo_e_internal_local;
    for (const auto & pair : inserted)
        result.insert(pair);
    return yvo_e_ok;
}

} // namespace yvo::client::sym

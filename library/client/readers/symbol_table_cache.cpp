#include "client/readers/symbol_table_cache.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_remote.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <mutex>
#include <vector>

namespace yvo::client::sym {

namespace {

struct handle_tables
{
    std::mutex mutex;
    std::unordered_map<const node_client_base *, std::unique_ptr<symbol_table_map>> maps;
};

// Never destroyed: handles may outlive static destruction.
handle_tables & registry()
{
    static auto * tables = new handle_tables;
    return *tables;
}

} // namespace

symbol_table_map & symbol_tables(const node_client_base & handle)
{
    auto & all = registry();
    const std::lock_guard lock{all.mutex};
    auto & map = all.maps[&handle];
    if (!map) map = std::make_unique<symbol_table_map>();
    return *map;
}

void release_symbol_tables(const node_client_base & handle) noexcept
{
    std::unique_ptr<symbol_table_map> dropped;
    auto & all = registry();
    const std::lock_guard lock{all.mutex};
    if (const auto found = all.maps.find(&handle); found != all.maps.end()) {
        dropped = std::move(found->second);
        all.maps.erase(found);
    }
}

symbol_table_entry & symbol_table_map::find_or_create(std::string_view name)
{
    {
        const std::shared_lock read{mutex_};
        if (const auto found = tables_.find(name); found != tables_.end()) return *found->second;
    }
    const std::unique_lock write{mutex_};
    auto & entry = tables_[std::string{name}];
    if (!entry) entry = std::make_unique<symbol_table_entry>();
    return *entry;
}

void symbol_table_map::clear_all()
{
    const std::shared_lock read{mutex_};
    for (auto & [name, entry] : tables_) {
        const std::unique_lock write{entry->lock};
        entry->content = sym_code_bimap{};
    }
}

namespace detail {

namespace {

void empty_maps(sym_code_bimap & bimap) noexcept
{
    bimap.symbol_to_code.clear();
    bimap.code_to_symbol.clear();
}

} // namespace

bool apply_remote_version(sym_code_bimap & bimap, std::int64_t version)
{
    const std::int64_t previous = bimap.version;
    bimap.version = version;
    if (previous == sym_code_bimap::unknown_version || previous == version) return false;
    log::emit(log::level::warning, "Symbol table version changed");
    empty_maps(bimap);
    return true;
}

yvo_error_t insert_checked(sym_code_bimap & bimap, std::string_view table, const std::string & symbol,
                           std::int64_t code)
{
    bool agrees = true;
    if (const auto known = bimap.symbol_to_code.find(symbol); known != bimap.symbol_to_code.end())
        agrees = known->second == code;
    else if (const auto taken = bimap.code_to_symbol.find(code); taken != bimap.code_to_symbol.end())
        agrees = taken->second == symbol;
    else {
        bimap.symbol_to_code.emplace(symbol, code);
        bimap.code_to_symbol.emplace(code, symbol);
    }
    if (agrees) return yvo_e_ok;
    log::emit(log::level::error, "Symbol cache mismatch while inserting mapping for table '{}'", table);
    empty_maps(bimap);
    return yvo_e_internal_local;
}

yvo_error_t insert_symbol_code_mappings_checked(sym_code_bimap & bimap, std::string_view table,
                                                const symbol_code_map & pairs)
{
    for (const auto & [symbol, code] : pairs)
        if (insert_checked(bimap, table, symbol, code) != yvo_e_ok) return yvo_e_internal_local;
    return yvo_e_ok;
}

yvo_error_t insert_code_symbol_mappings_checked(sym_code_bimap & bimap, std::string_view table,
                                                const code_symbol_map & pairs)
{
    for (const auto & [code, symbol] : pairs)
        if (insert_checked(bimap, table, symbol, code) != yvo_e_ok) return yvo_e_internal_local;
    return yvo_e_ok;
}

} // namespace detail

namespace {

// "any" when nothing at all was found.
const char * how_many(bool found_some) noexcept
{
    return found_some ? "some" : "any";
}

} // namespace

symbol_table_cache::symbol_table_cache(node_client_base & handle, std::string name)
    : handle_{&handle}, name_{std::move(name)}, entry_{&symbol_tables(handle).find_or_create(name_)}
{
}

std::pair<std::uint64_t, yvo_error_t> symbol_table_cache::fetch_symbols_count() const
{
    const auto [count, error] = remote{*handle_}.fetch_symbols_count(name_);
    return {static_cast<std::uint64_t>(count), error};
}

yvo_error_t symbol_table_cache::ensure_remote_version()
{
    const auto [version, error] = remote{*handle_}.ensure_symbol_table_version(name_);
    if (is_failure(error)) return error;
    {
        const std::shared_lock read{entry_->lock};
        if (entry_->content.version == version) return yvo_e_ok;
    }
    exclusive_hold hold{entry_->lock};
    // Another cache of the table may have got here first.
    if (entry_->content.version == version) return yvo_e_ok;
    if (!detail::apply_remote_version(entry_->content, version)) return yvo_e_ok;
    return resolve_all_symbols_internal(hold);
}

yvo_error_t symbol_table_cache::resolve_all_symbols()
{
    if (const auto error = ensure_remote_version(); is_failure(error)) return error;
    exclusive_hold hold{entry_->lock, std::defer_lock};
    return resolve_all_symbols_internal(hold);
}

yvo_error_t symbol_table_cache::resolve_all_symbols_internal(exclusive_hold & hold)
{
    const auto [remote_count, error] = fetch_symbols_count();
    if (is_failure(error) && error != yvo_e_alias_not_found) return error;
    const std::uint64_t count = is_failure(error) ? 0 : remote_count;
    auto & content = entry_->content;

    code_set wanted;
    {
        std::shared_lock<std::shared_mutex> read;
        if (!hold.owns_lock()) read = std::shared_lock{entry_->lock};
        const std::uint64_t cached = content.symbol_to_code.size();
        if (count == cached) return yvo_e_ok;
        if (count < cached) {
            log::emit(log::level::error,
                      "Symbol table '{}' has fewer symbols ({}) than cached ({}), clearing local cache.",
                      name_, count, cached);
            if (read.owns_lock()) read.unlock();
            if (!hold.owns_lock()) hold.lock();
            content.symbol_to_code.clear();
            content.code_to_symbol.clear();
            content.version = sym_code_bimap::unknown_version;
            if (count == 0) return yvo_e_ok;
        }
        std::vector<bool> lacking(count, true);
        for (const auto & pair : content.code_to_symbol)
            if (pair.first >= 0 && static_cast<std::uint64_t>(pair.first) < count)
                lacking[static_cast<std::size_t>(pair.first)] = false;
        wanted.reserve(count - std::min<std::uint64_t>(count, content.code_to_symbol.size()));
        for (std::uint64_t code = 0; code < count; ++code)
            if (lacking[code]) wanted.insert(static_cast<std::int64_t>(code));
    }

    code_symbol_map found;
    code_set missing;
    if (const auto lookup = remote{*handle_}.code_lookup(name_, wanted, found, missing); lookup != yvo_e_ok)
        return lookup;
    // Codes counted by another writer whose entries are not written yet.
    if (!missing.empty())
        log::emit(
            log::level::warning,
            "Could not resolve {} symbol codes from symtable '{}' while refreshing cache (first one: '{}'). "
            "Likely concurrent inserts, skipping missing codes for now.",
            how_many(!found.empty()), name_, *missing.begin());

    if (!hold.owns_lock()) hold.lock();
    if (detail::insert_code_symbol_mappings_checked(content, name_, found) != yvo_e_internal_local)
        return yvo_e_ok;
    const auto reset = reset_after_conflict(hold);
    return is_failure(reset) ? reset : yvo_e_ok;
}

yvo_error_t symbol_table_cache::reset_after_conflict(exclusive_hold & hold)
{
    if (!hold.owns_lock()) hold.lock();
    entry_->content.symbol_to_code.clear();
    entry_->content.code_to_symbol.clear();
    entry_->content.version = sym_code_bimap::unknown_version;
    hold.unlock();
    // The version being unknown, this records it and loads nothing.
    return ensure_remote_version();
}

template <typename Lookup, typename Insert, typename Clear>
yvo_error_t symbol_table_cache::resolution_cycle(Lookup && lookup, Insert && insert, Clear && clear,
                                                 bool retry_on_remote)
{
    if (const auto error = ensure_remote_version(); is_failure(error)) return error;
    // The remote calls run under the exclusive hold too, so that two
    // resolutions of one table never run at once on a handle.
    exclusive_hold hold{entry_->lock};
    bool from_remote = false;
    const auto attempt = [&]() -> yvo_error_t {
        const auto looked = lookup();
        from_remote = is_failure(looked);
        return from_remote ? looked : insert(entry_->content);
    };
    const auto result = attempt();
    if (result != yvo_e_internal_local || (from_remote && !retry_on_remote)) return result;
    if (const auto reset = reset_after_conflict(hold); is_failure(reset)) return reset;
    hold.lock();
    clear();
    return attempt();
}

template <typename Add> yvo_error_t symbol_table_cache::adding_cycle(Add && add)
{
    symbol_code_map found;
    return resolution_cycle([&] { return add(found); },
                            [&](sym_code_bimap & content) {
                                return detail::insert_symbol_code_mappings_checked(content, name_, found);
                            },
                            [&] { found.clear(); }, false);
}

yvo_error_t symbol_table_cache::resolve_or_add_symbols(const symbol_set & symbols)
{
    if (symbols.empty()) return yvo_e_ok;
    return adding_cycle([&](symbol_code_map & found) {
        return remote{*handle_}.lookup_or_insert_syms(name_, symbols, found);
    });
}

yvo_error_t symbol_table_cache::add_unknown_symbols(const symbol_set & unknown)
{
    if (unknown.empty()) return yvo_e_ok;
    return adding_cycle(
        [&](symbol_code_map & found) { return remote{*handle_}.insert_missing_syms(name_, unknown, found); });
}

yvo_error_t symbol_table_cache::resolve_codes(const code_set & codes)
{
    if (codes.empty()) return yvo_e_ok;
    code_symbol_map found;
    code_set missing;
    const auto lookup = [&] {
        const auto error = remote{*handle_}.code_lookup(name_, codes, found, missing);
        if (!is_failure(error) && !missing.empty())
            log::emit(log::level::error,
                      "Could not resolve {} symbol codes from symtable '{}' (first one: '{}')",
                      how_many(!found.empty()), name_, *missing.begin());
        return error;
    };
    return resolution_cycle(
        lookup,
        [&](sym_code_bimap & content) {
            return detail::insert_code_symbol_mappings_checked(content, name_, found);
        },
        [&] {
            found.clear();
            missing.clear();
        },
        true);
}

yvo_error_t symbol_table_cache::try_resolve_symbols(const symbol_set & symbols, symbol_set & unknown)
{
    if (symbols.empty()) return yvo_e_ok;
    symbol_code_map found;
    return resolution_cycle([&] { return remote{*handle_}.sym_lookup(name_, symbols, found, unknown); },
                            [&](sym_code_bimap & content) {
                                return detail::insert_symbol_code_mappings_checked(content, name_, found);
                            },
                            [&] {
                                found.clear();
                                unknown.clear();
                            },
                            true);
}

symbol_tables_resolver::symtable & symbol_tables_resolver::get(std::string_view name)
{
    if (const auto found = tables_.find(name); found != tables_.end()) return found->second;
    std::string owned{name};
    symtable fresh{symbol_table_cache{*handle_, owned}, {}, {}};
    return tables_.emplace(std::move(owned), std::move(fresh)).first->second;
}

} // namespace yvo::client::sym

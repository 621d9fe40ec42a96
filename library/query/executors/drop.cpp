#include "query/executors/drop.hpp"

#include "client/requests/outcome.hpp"
#include "client/requests/transaction.hpp"
#include "client/tags/entry_removal.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/statement/init_transaction.hpp"
#include "records/entries/entry_type.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace yvo::query {

namespace {

// What the removal tasks share: the first failure and the trace, both
// written under their own guard.
struct drop_outcome
{
    explicit drop_outcome(error_trace & statement_trace) : trace{statement_trace} {}

    std::atomic<yvo_error_t> error{yvo_e_ok};
    std::mutex trace_mutex;
    error_trace & trace;

    // Keeps the first failure only, so that the statement's code does not
    // depend on which task finished last.
    void fail(yvo_error_t code) noexcept
    {
        yvo_error_t none = yvo_e_ok;
        (void)error.compare_exchange_strong(none, code);
    }

    template <typename... Args> void append(fmt::format_string<Args...> format, Args &&... args)
    {
        const std::lock_guard lock{trace_mutex};
        trace.append_error(format, std::forward<Args>(args)...);
    }
};

void drop_one_table(client::node_client_base & client, const yvo::alias<> & table, bool if_exists,
                    drop_outcome & outcome)
{
    using client::removal_reach;
    const auto [code, reach] = client::remove_entry_non_transactional(client, table, kernel::entry_type::ts);
    if (code == yvo_e_ok) return;
    const bool before_removal = reach == removal_reach::nothing_sent || reach == removal_reach::entry;
    if (code == yvo_e_alias_not_found && before_removal) {
        if (if_exists) return;
        outcome.append("Could not find table '{}'.", table.name);
        outcome.fail(yvo_e_alias_not_found);
        return;
    }
    if (client::is_failure(code) && reach == removal_reach::removed) {
        outcome.append(
            "Dropping table '{}': the table is dropped; removing its tag links failed ({}): links to it "
            "may be left on some nodes. The statement must not be run again.",
            table.name, client::error_string(code));
        outcome.fail(yvo_e_partial_failure);
        return;
    }
    // The buckets go first, on every node at once: the nodes reached before
    // the failure may have erased theirs while the table stays.
    if (client::is_failure(code) && reach == removal_reach::contents) {
        outcome.append(
            "Dropping table '{}': erasing its rows failed ({}); the table is kept, but its rows may have "
            "been erased on some nodes.",
            table.name, client::error_string(code));
        outcome.fail(yvo_e_partial_failure);
        return;
    }
    // The removal of the table's entry is never sent twice: once it may
    // have reached the node (its answer lost, or back in a form that cannot
    // be read), whether the table is gone is unknown. Its rows are not: every
    // node erased them before the entry's removal went.
    if (reach == removal_reach::entry && client::answer_unknown(code)) {
        const std::string note =
            client::lost_answer_note(client, table.id,
                                     {fmt::format("Dropping table '{}'", table.name),
                                      "its rows were erased, and the table may have been dropped"},
                                     code);
        outcome.append("{}", note);
        outcome.fail(yvo_e_partial_failure);
        return;
    }
    // Refused at its last step, the table's entry, once every node erased
    // the table's buckets: "could not drop" would say that nothing changed.
    if (client::is_failure(code) && reach == removal_reach::entry) {
        outcome.append(
            "Dropping table '{}': removing the table failed ({}) after its rows were erased; the table is "
            "kept, but its rows may have been erased.",
            table.name, client::error_string(code));
        outcome.fail(yvo_e_partial_failure);
        return;
    }
    outcome.append("Could not drop table '{}'.", table.name);
    if (client::is_failure(code)) outcome.fail(code);
}

} // namespace

yvo_error_t execute_drop::execute() const
{
    if (request.transaction == nullptr || !is_complete(*request.transaction) || request.tables == nullptr)
        return yvo_e_internal_local;
    // Never committed: the removals are applied at once and register
    // nothing, so closing it sends nothing.
    client::transaction<client::node_client_base> txn{client, *request.transaction};
    drop_outcome outcome{results.errors};
    std::vector<const yvo::alias<> *> tables;
    for (const auto & [table, info] : *request.tables)
        tables.push_back(&table);
    std::atomic<std::size_t> next{0};
    const auto drop_tables = [&] {
        for (std::size_t k = next++; k < tables.size(); k = next++) {
            try {
                drop_one_table(client, *tables[k], request.if_exists, outcome);
            } catch (const std::exception & e) {
                log::emit(log::level::error, "caught exception: {}", e.what());
                outcome.fail(yvo_e_internal_local);
            } catch (...) {
                log::emit(log::level::error, "caught unknown exception");
                outcome.fail(yvo_e_internal_local);
            }
        }
    };
    // The removals run on threads of their own, the caller's among them,
    // never on oneTBB's workers: each waits on grouped requests whose tasks
    // need a worker, and with few workers (two cores give one) a removal
    // holding the only worker would wait for ever.
    {
        const std::size_t wanted = std::min<std::uint64_t>(
            tables.size(), std::max<std::uint64_t>(client.client_max_parallelism(), 1));
        std::vector<std::jthread> helpers;
        helpers.reserve(wanted);
        for (std::size_t t = 1; t < wanted; ++t) {
            try {
                helpers.emplace_back(drop_tables);
            } catch (const std::system_error &) {
                break; // The threads already started, and the caller, drop the rest.
            }
        }
        drop_tables();
    }
    txn.roll_back();
    return outcome.error.load();
}

} // namespace yvo::query

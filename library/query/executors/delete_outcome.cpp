#include "query/executors/delete_outcome.hpp"

#include "errors/error_string.hpp"
#include "errors/unapplied_failures.hpp"
#include "network/endpoint.hpp"
#include "records/entries/id.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::query {

namespace {

std::string delete_node_text(const chord::map & ring, const yvo::id & reference)
{
    for (const auto & node : ring.list_nodes())
        if (node.reference == reference) return boost::asio::ip::to_string(node.endpoint);
    return yvo::to_string(reference);
}

// "127.0.0.1:2836, 127.0.0.1:2837" of the reports that `keep` selects, each
// followed by its code's text when `with_error`.
template <typename Keep>
std::string delete_nodes_text(std::span<const client::node_report> reports, const chord::map & ring,
                              Keep && keep, bool with_error)
{
    std::string text;
    for (const auto & report : reports) {
        if (!keep(report)) continue;
        if (!text.empty()) text += ", ";
        text += delete_node_text(ring, report.node);
        if (with_error) text += fmt::format(" ({})", client::error_string(report.error));
    }
    return text;
}

} // namespace

removal_wording delete_wording(std::string_view table)
{
    return {fmt::format("Deleting from table '{}'", table),
            "the rows may have been deleted",
            "deleted its rows",
            "its rows are kept",
            fmt::format("Could not delete from table '{}'.", table),
            {}};
}

yvo_error_t report_delete_outcome(std::span<const client::node_report> all_reports, const chord::map & ring,
                                  const removal_wording & wording, yvo_error_t code, error_trace & trace,
                                  std::span<const yvo::id> removed_before)
{
    using client::node_outcome;
    const auto never_reached = [](const client::node_report & r) {
        return r.outcome == node_outcome::unanswered && client::request_never_applied(r.error);
    };
    const auto lost = [&](const client::node_report & r) {
        return r.outcome == node_outcome::unanswered && !never_reached(r);
    };
    const auto done = [](const client::node_report & r) { return r.outcome == node_outcome::done; };
    const auto refused = [](const client::node_report & r) { return r.outcome == node_outcome::refused; };

    const auto unreadable = [](const client::node_report & r) {
        return r.outcome == node_outcome::unreadable;
    };

    // A node that refused or never took a later sending had carried out an
    // earlier one: it removed its rows, and only rows a move brought there
    // meanwhile may be kept. Told as removed, with that said after.
    std::vector<client::node_report> reports{all_reports.begin(), all_reports.end()};
    std::string sent_again;
    for (auto & report : reports) {
        if (!(refused(report) || never_reached(report)) ||
            std::ranges::find(removed_before, report.node) == removed_before.end())
            continue;
        if (!sent_again.empty()) sent_again += ", ";
        sent_again +=
            fmt::format("{} ({})", delete_node_text(ring, report.node), client::error_string(report.error));
        report.outcome = node_outcome::done;
    }
    const auto tell_sent_again = [&] {
        if (sent_again.empty()) return;
        trace.append_error(
            "Node {} carried the removal out, then did not take it sent again once a change of "
            "the table's time to live had moved rows meanwhile: rows the change moved there "
            "may be kept. Running the statement again once the change is done is safe.",
            sent_again);
    };

    // What is unknown: "the request reached node ...; its answer was lost",
    // "node ... gave an answer that cannot be read", or both.
    std::string unknown;
    if (const auto nodes = delete_nodes_text(reports, ring, lost, true); !nodes.empty())
        unknown = fmt::format("the request reached node {}; its answer was lost", nodes);
    if (const auto nodes = delete_nodes_text(reports, ring, unreadable, true); !nodes.empty())
        unknown +=
            fmt::format("{}node {} gave an answer that cannot be read", unknown.empty() ? "" : "; ", nodes);
    const std::string done_nodes = delete_nodes_text(reports, ring, done, false);
    // The nodes that kept their rows: "; node ... refused it; node ... was
    // not reached", or nothing.
    std::string kept;
    if (const auto nodes = delete_nodes_text(reports, ring, refused, true); !nodes.empty())
        kept += fmt::format("; node {} refused it", nodes);
    if (const auto nodes = delete_nodes_text(reports, ring, never_reached, true); !nodes.empty())
        kept += fmt::format("; node {} was not reached", nodes);
    const std::string kept_text =
        kept.empty() ? std::string{} : fmt::format("{}: {}.", kept.substr(2), wording.kept);
    const auto close = [&] {
        tell_sent_again();
        if (!wording.closing.empty()) trace.append_error(wording.closing);
        return yvo_e_partial_failure;
    };

    if (!unknown.empty()) {
        trace.append_error("{}: {}; {}.", wording.subject, unknown, wording.unknown);
        if (!kept_text.empty()) {
            std::string sentence = kept_text;
            sentence.front() = 'N';
            trace.append_error(sentence);
        }
        return close();
    }
    if (!done_nodes.empty() && !kept.empty()) {
        trace.append_error("{}: node {} {}; {}", wording.subject, done_nodes, wording.done, kept_text);
        return close();
    }
    if (!sent_again.empty()) {
        trace.append_error("{}: node {} {}.", wording.subject, done_nodes, wording.done);
        return close();
    }
    if (wording.failed.empty()) {
        trace.append_error("{}: {}", wording.subject, kept_text);
        return close();
    }
    trace.append_error(wording.failed);
    return code;
}

} // namespace yvo::query

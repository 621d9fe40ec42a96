// The expiry of single entries: yvo_expires_at and yvo_expires_from_now on
// blobs of their own (expiry_entries), which nothing else changes, read back
// with yvo_get_expiry_time. A time from now is set at the node's clock while
// the call runs: the model holds the span of times the call may have set.

#include "soak/expiry_operations.hpp"
#include "soak/operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace yvo::soak {

namespace {

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Far enough ahead that nothing expires while a run lasts, a figure of its
// own each operation.
constexpr std::int64_t ahead_ms = 30LL * 24 * 3600 * 1000;
// What the node's clock may be ahead of the caller's by, and its rounding.
constexpr std::int64_t clock_margin_ms = 2'000;

std::string spans_text(const std::set<expiry_span> & spans)
{
    std::string out;
    for (const auto & span : spans)
        out +=
            (out.empty() ? "" : " or ") +
            (span.from == span.to ? std::to_string(span.from) : fmt::format("{} .. {}", span.from, span.to));
    return out;
}

} // namespace

operation_result expiry_change(soak_context & context, std::uint64_t number)
{
    const auto & entry = context.chance.pick(expiry_entries);
    const bool absolute = context.chance.chance(50);
    const std::int64_t delta = ahead_ms + static_cast<std::int64_t>(number) * 1000;
    const std::int64_t at = now_ms() + delta;
    operation_result out;
    out.kind = absolute ? "yvo_expires_at" : "yvo_expires_from_now";
    out.statement = absolute ? fmt::format("yvo_expires_at({}, {})", entry, at)
                             : fmt::format("yvo_expires_from_now({}, {} ms)", entry, delta);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return absolute ? yvo_expires_at(context.handle, entry.c_str(), at)
                        : yvo_expires_from_now(context.handle, entry.c_str(), delta);
    });
    const std::int64_t after = now_ms();
    out.claimed = entry_claim(out.reply.code);
    // A time from now: the node's clock at the call, plus the delay; the
    // test node, which keeps no clock, stores the delay itself.
    const expiry_span span =
        absolute ? expiry_span{at, at} : expiry_span{delta, after + delta + clock_margin_ms};
    context.entries.set_expiry(entry, span, out.claimed);
    return out;
}

answer make_expiry_entries(yvo_handle_t handle, entry_model & entries)
{
    for (const auto & name : expiry_entries) {
        const auto made = timed_call(
            handle, [&] { return yvo_blob_put(handle, name.c_str(), "x0", 2, yvo_never_expires); });
        if (made.code != yvo_e_ok) return made;
        entries.put(name, "x0", outcome::applied);
    }
    return {};
}

std::function<void()> compare_expiries(soak_context & context, yvo_handle_t reader,
                                       std::vector<std::string> & problems)
{
    std::vector<std::pair<std::string, std::int64_t>> read;
    for (const auto & entry : expiry_entries) {
        std::int64_t expiry = 0;
        note_call("read back: the expiry of " + entry);
        const auto got =
            timed_call(reader, [&] { return yvo_get_expiry_time(reader, entry.c_str(), &expiry); });
        if (got.code != yvo_e_ok) {
            problems.push_back(fmt::format("entry {}: its expiry cannot be read: 0x{:08X} \"{}\"", entry,
                                           got.code, got.message));
            continue;
        }
        const auto & spans = context.entries.expiries(entry);
        if (std::none_of(spans.begin(), spans.end(),
                         [&](const expiry_span & span) { return span.holds(expiry); }))
            problems.push_back(
                fmt::format("entry {}: expires at {}; the model has {}", entry, expiry, spans_text(spans)));
        read.emplace_back(entry, expiry);
    }
    return [&entries = context.entries, read] {
        for (const auto & [entry, expiry] : read)
            entries.settle_expiry(entry, expiry);
    };
}

} // namespace yvo::soak

// Seeding the engine from a JSON book snapshot. The document is checked whole
// before anything changes, so a refused snapshot leaves the engine as it was.

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/coinbase_values.hpp"

#include <boost/json/value.hpp>
#include <boost/uuid/string_generator.hpp>

#include <optional>
#include <vector>

namespace yvo::finance::coinbase {

namespace {

struct snapshot_entry
{
    double price;
    double size;
    boost::uuids::uuid id;
};

std::optional<std::uint64_t> sequence_of(const boost::json::value & value)
{
    if (value.is_uint64()) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0) return static_cast<std::uint64_t>(value.get_int64());
    return std::nullopt;
}

std::optional<std::vector<snapshot_entry>> entries_of(const boost::json::value * side)
{
    if (side == nullptr || !side->is_array()) return std::nullopt;
    std::vector<snapshot_entry> entries;
    entries.reserve(side->get_array().size());
    boost::uuids::string_generator parse_id;
    for (const boost::json::value & entry : side->get_array()) {
        if (!entry.is_array() || entry.get_array().size() != 3) return std::nullopt;
        const auto & fields = entry.get_array();
        if (!fields[0].is_string() || !fields[1].is_string() || !fields[2].is_string()) return std::nullopt;
        snapshot_entry parsed{parse_double(fields[0]), parse_double(fields[1]), {}};
        try {
            const auto & text = fields[2].get_string();
            parsed.id = parse_id(std::string{text.data(), text.size()});
        } catch (const std::runtime_error &) {
            return std::nullopt;
        }
        entries.push_back(parsed);
    }
    return entries;
}

template <typename Map>
void load_side(Map & side, const std::vector<snapshot_entry> & entries, std::uint64_t sequence)
{
    side.clear();
    side.reserve(entries.size());
    for (const snapshot_entry & e : entries)
        side.emplace(e.id, referenced_order{e.id, sequence, e.price, e.size});
}

} // namespace

bool execution_engine::load_snapshot(yvo::timespec at, const boost::json::value & snapshot)
{
    if (!snapshot.is_object()) return false;
    const auto & document = snapshot.get_object();
    const auto * sequence_member = document.if_contains("sequence");
    if (sequence_member == nullptr) return false;
    const auto sequence = sequence_of(*sequence_member);
    if (!sequence || *sequence < last_sequence_) return false;
    const auto bids = entries_of(document.if_contains("bids"));
    if (!bids) return false;
    const auto asks = entries_of(document.if_contains("asks"));
    if (!asks) return false;
    load_side(bids_, *bids, *sequence);
    load_side(asks_, *asks, *sequence);
    update_best_bid_and_ask(at);
    last_sequence_ = *sequence;
    return true;
}

} // namespace yvo::finance::coinbase

#include "model.hpp"

#include "rows.hpp"

#include <algorithm>

namespace soak_load {

std::int64_t writer_model::reserve(std::int64_t count)
{
    const auto first = next_k_;
    next_k_ += count;
    return first;
}

void writer_model::record_write(std::int64_t first, std::int64_t count, std::int64_t op, bool succeeded)
{
    writes_.push_back({first, count, op, succeeded});
}

void writer_model::record_update(std::int64_t k, double value, bool succeeded)
{
    change & row = changes_[k];
    if (succeeded)
        row.values.clear();
    else if (row.values.empty())
        row.values.push_back(row_value(writer_, k));
    row.values.push_back(value);
}

void writer_model::record_delete(std::int64_t k, bool succeeded)
{
    change & row = changes_[k];
    if (succeeded)
        row.deleted = true;
    else
        row.may_be_deleted = true;
}

const writer_model::write * writer_model::write_of(std::int64_t k) const
{
    const auto after =
        std::upper_bound(writes_.begin(), writes_.end(), k,
                         [](std::int64_t wanted, const write & call) { return wanted < call.first; });
    if (after == writes_.begin()) return nullptr;
    const write & call = *std::prev(after);
    return k < call.first + call.count ? &call : nullptr;
}

std::string writer_model::judge(std::int64_t k, std::int64_t op, double value, int times_seen) const
{
    const write * call = write_of(k);
    if (call == nullptr) return "unexpected (no call wrote it)";
    if (times_seen > 0) return "doubled";
    if (call->op != op) return "written by call " + std::to_string(op) + ", not " + std::to_string(call->op);
    const auto changed = changes_.find(k);
    if (changed == changes_.end()) {
        if (value != row_value(writer_, k)) return "value " + std::to_string(value) + " was never written";
        return {};
    }
    if (changed->second.deleted) return "unexpected (its DELETE succeeded)";
    const auto & values = changed->second.values;
    if (values.empty() ? value != row_value(writer_, k)
                       : std::find(values.begin(), values.end(), value) == values.end())
        return "value " + std::to_string(value) + " was never written";
    return {};
}

} // namespace soak_load

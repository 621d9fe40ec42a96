#include "client/requests/objects_tracker.hpp"

#include "log/emit.hpp"
#include "log/emit_caught.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace yvo::client {

namespace {

// Caps the size of the leak report when a caller leaked a great many objects.
constexpr std::size_t report_label_budget = 100;

std::string labels_line(const void * key, std::span<const objects_tracker::stored_object> objects,
                        bool truncated)
{
    std::string labels;
    for (const auto & stored : objects) {
        if (!labels.empty()) labels += ", ";
        labels += stored.label ? stored.label : "";
    }
    if (truncated) return fmt::format(" | objects tracked at {}: {}, ...", fmt::ptr(key), labels);
    return fmt::format(" | objects tracked at {}: {}", fmt::ptr(key), labels);
}

std::atomic<std::uint64_t> forgotten_keys{0};

} // namespace

std::uint64_t objects_tracker::generation() noexcept
{
    return forgotten_keys.load(std::memory_order_acquire);
}

void objects_tracker::advance_generation() noexcept
{
    forgotten_keys.fetch_add(1, std::memory_order_acq_rel);
}

objects_tracker::~objects_tracker()
{
    // The report allocates, and a destructor must not throw: without memory
    // for it, the objects are freed unreported.
    try {
        for (const auto & line : leak_report()) {
            yvo::log::emit(yvo::log::level::warning, "{}", line);
        }
    } catch (...) {
        yvo::log::emit_caught(yvo::log::level::warning, "the report of the objects a handle still tracks");
    }
    for (auto & [key, objects] : objects_) {
        destroy_in_order(objects);
    }
    advance_generation();
}

void objects_tracker::track(const void * key, any_unique_ptr && object, const char * label)
{
    // Owned locally first, so that a failure to record it still frees it.
    stored_object stored{std::move(object), label};
    map_type::accessor element;
    objects_.insert(element, key);
    try {
        element->second.push_back(std::move(stored));
    } catch (...) {
        // A key is only ever recorded with something to release.
        if (element->second.empty()) objects_.erase(element);
        throw;
    }
}

void objects_tracker::release(const void * key)
{
    if (!key) return;
    object_list released;
    {
        map_type::accessor element;
        if (!objects_.find(element, key)) return;
        released = std::move(element->second);
        objects_.erase(element);
    }
    advance_generation();
    // Deleters run outside the map's locks: they may be slow or re-enter.
    destroy_in_order(released);
}

objects_tracker::found_object objects_tracker::find(const void * key) const noexcept
{
    map_type::const_accessor element;
    if (!objects_.find(element, key) || element->second.empty()) return {nullptr, nullptr};
    const auto & first = element->second.front();
    return {first.object.get(), first.label};
}

bool objects_tracker::rekey(const void * from, const void * to)
{
    object_list moved;
    {
        map_type::accessor element;
        if (!objects_.find(element, from)) return false;
        moved = std::move(element->second);
        objects_.erase(element);
    }
    advance_generation();
    map_type::accessor element;
    objects_.insert(element, to);
    auto & list = element->second;
    if (list.empty()) {
        list = std::move(moved);
        return true;
    }
    for (auto & stored : moved)
        list.push_back(std::move(stored));
    return true;
}

std::size_t objects_tracker::tracked_pointers_count() const noexcept
{
    return objects_.size();
}

std::size_t objects_tracker::objects_count() const noexcept
{
    std::size_t count = 0;
    for (const auto & [key, objects] : objects_) {
        count += objects.size();
    }
    return count;
}

bool objects_tracker::empty() const noexcept
{
    return objects_.empty();
}

std::vector<std::string> objects_tracker::leak_report() const
{
    std::vector<std::string> lines;
    if (tracked_pointers_count() == 0) return lines;

    const std::size_t total = objects_count();
    lines.push_back(
        fmt::format("At objects tracker destructor, got {} tracked pointers with {} associated objects:",
                    tracked_pointers_count(), total));
    const auto closing = [&] {
        lines.push_back(fmt::format(" | got {} more objects...",
                                    static_cast<std::uint64_t>(total - report_label_budget)));
    };

    std::size_t budget = report_label_budget;
    for (const auto & [key, objects] : objects_) {
        const std::span<const stored_object> all{objects.data(), objects.size()};
        if (all.size() > budget) {
            lines.push_back(labels_line(key, all.first(budget), true));
            closing();
            break;
        }
        lines.push_back(labels_line(key, all, false));
        budget -= all.size();
        if (budget == 0) {
            closing();
            break;
        }
    }
    return lines;
}

void objects_tracker::destroy_in_order(object_list & objects) noexcept
{
    for (auto & stored : objects) {
        stored.object.reset();
    }
    objects.clear();
}

} // namespace yvo::client

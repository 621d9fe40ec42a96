#include "util/dropped_failure.hpp"

#include <atomic>

namespace yvo::util {

namespace {

std::atomic<dropped_failure_note> g_dropped_failure_note{nullptr};

} // namespace

void set_dropped_failure_note(dropped_failure_note note) noexcept
{
    g_dropped_failure_note.store(note, std::memory_order_release);
}

void note_dropped_failure(const char * where) noexcept
{
    if (const dropped_failure_note note = g_dropped_failure_note.load(std::memory_order_acquire)) note(where);
}

} // namespace yvo::util

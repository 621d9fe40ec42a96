#include "soak/calls.hpp"

#include "soak/fatal_signal_note.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace yvo::soak {

namespace {

std::mutex noted_mutex;
std::string noted;
std::function<std::size_t()> forged_answer_count;

std::size_t forged_answers()
{
    return forged_answer_count ? forged_answer_count() : 0;
}

} // namespace

void note_call(const std::string & what)
{
    const std::lock_guard lock{noted_mutex};
    noted = what;
    note_call_for_signals(what);
}

std::string noted_call()
{
    const std::lock_guard lock{noted_mutex};
    return noted;
}

void count_forged_answers(std::function<std::size_t()> count)
{
    forged_answer_count = std::move(count);
}

answer timed_call(yvo_handle_t handle, const std::function<yvo_error_t()> & call)
{
    answer out;
    const auto forged_before = forged_answers();
    const auto started = std::chrono::steady_clock::now();
    out.code = call();
    out.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    yvo_error_t code = yvo_e_ok;
    const yvo_string_t * message = nullptr;
    if (yvo_get_last_error(handle, &code, &message) == yvo_e_ok && message != nullptr) {
        out.message.assign(message->data, message->length);
        yvo_release(handle, message);
    }
    // Anyone on the path of a plain link can write any answer: one that
    // came as a forged one reached the client says nothing of the outcome,
    // as a lost answer says nothing.
    if (forged_answers() != forged_before) {
        out.forged = true;
        out.message = fmt::format("answered 0x{:08X} as an earlier bare result was played back on the plain "
                                  "link, so the outcome is unknown: {}",
                                  out.code, out.message);
        out.code = yvo_e_partial_failure;
    }
    return out;
}

answer timed_query(yvo_handle_t handle, const std::string & text,
                   const std::function<void(const yvo_query_result_t &)> & read)
{
    note_call(text);
    return timed_call(handle, [&] {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        if (result != nullptr && read) read(*result);
        yvo_release(handle, result);
        return code;
    });
}

std::chrono::milliseconds median_call::median() const
{
    if (times_.empty()) return std::chrono::milliseconds{0};
    auto sorted = times_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

} // namespace yvo::soak

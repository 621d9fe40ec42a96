#include "soak/fatal_signal_note.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace yvo::soak {

namespace {

// A text a signal handler may read: fixed storage, its length published
// after its bytes. A handler that meets a text being rewritten writes it
// mixed; the note is a lead, not a record.
struct signal_text
{
    std::array<char, 2048> bytes{};
    std::atomic<std::size_t> size{0};

    void keep(std::string_view text) noexcept
    {
        const std::size_t kept = std::min(text.size(), bytes.size());
        size.store(0, std::memory_order_release);
        std::memcpy(bytes.data(), text.data(), kept);
        size.store(kept, std::memory_order_release);
    }
};

signal_text operation_text;
signal_text call_text;

constexpr std::array fatal_signals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, fatal_signals.size()> previous{};

void write_out(const char * text, std::size_t size) noexcept
{
    while (size != 0) {
        const auto written = ::write(STDERR_FILENO, text, size);
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void write_out(const char * text) noexcept
{
    write_out(text, std::strlen(text));
}

void write_out(const signal_text & text) noexcept
{
    write_out(text.bytes.data(), text.size.load(std::memory_order_acquire));
}

extern "C" void on_fatal_signal(int number)
{
    write_out("\nsoak_faults: ended by signal ");
    const char * name = sigabbrev_np(number);
    write_out(name != nullptr ? name : "?");
    write_out(" during ");
    write_out(operation_text);
    write_out("\n  the call under way: ");
    write_out(call_text);
    write_out("\n");
    for (std::size_t k = 0; k < fatal_signals.size(); ++k)
        if (fatal_signals[k] == number) ::sigaction(number, &previous[k], nullptr);
    std::raise(number);
}

} // namespace

void note_operation_for_signals(std::string_view text)
{
    operation_text.keep(text);
}

void note_call_for_signals(std::string_view text)
{
    call_text.keep(text);
}

void write_notes_on_fatal_signals()
{
    struct sigaction action
    {
    };
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    for (std::size_t k = 0; k < fatal_signals.size(); ++k)
        ::sigaction(fatal_signals[k], &action, &previous[k]);
}

} // namespace yvo::soak

#include "client/handle/node_client_base.hpp"

#include "client/handle/handle_transport.hpp"
#include "client/handle/parquet_codecs.hpp"
#include "client/handle/thread_pool.hpp"
#include "client/readers/symbol_table_map.hpp"
#include "client/requests/hand_out_text.hpp"
#include "client/requests/node_client_requests.hpp"
#include "log/emit.hpp"
#include "log/emit_caught.hpp"
#include "util/stack_trace.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

namespace yvo::client {

namespace {

// The handle is never returned without a zone: failing here fails the open.
const date::time_zone * locate_default_timezone()
{
    try {
        return date::locate_zone("Etc/UTC");
    } catch (const std::exception & e) {
        log::emit(log::level::error, "could not set timezone: {}", e.what());
        throw;
    }
}

// A new byte array handed over to the tracker under its own address.
std::byte * track_bytes(objects_tracker & objects, std::size_t size, const char * label)
{
    auto bytes = std::make_unique_for_overwrite<std::byte[]>(size);
    std::byte * address = bytes.get();
    objects.track(address,
                  any_unique_ptr{bytes.release(), [](void * p) { delete[] static_cast<std::byte *>(p); }},
                  label);
    return address;
}

} // namespace

std::uint64_t default_client_max_parallelism() noexcept
{
    const std::uint32_t hardware = std::thread::hardware_concurrency();
    return std::max<std::uint64_t>(1, hardware / 2);
}

node_client_base::node_client_base(std::int64_t timeout_ms, std::int32_t compression,
                                   std::uint64_t client_max_in_buf_size, std::uint64_t second_buffer_size,
                                   std::int64_t stabilization_max_wait_ms,
                                   std::int64_t transaction_max_wait_ms)
    : client_max_parallelism_{default_client_max_parallelism()},
      security_{std::make_shared<security_store>()}, broker_{std::make_shared<connection_broker>(
                                                         timeout_ms, default_connections_per_address,
                                                         default_client_max_parallelism(),
                                                         codec_of_compression(compression),
                                                         client_max_in_buf_size, second_buffer_size)},
      compression_{compression}, parquet_compression_{0}, parquet_level_{parquet_default_level},
      stabilization_max_wait_{stabilization_max_wait_ms}, transaction_max_wait_{transaction_max_wait_ms},
      thread_pool_{std::make_unique<thread_pool>(default_client_max_parallelism())},
      retry_jitter_{crypto::clock_and_process_seed()}
{
    try {
        user_properties_.unsafe_update_static_information();
        timezone_.store(locate_default_timezone(), std::memory_order_relaxed);
    } catch (...) {
        validity_ = dead_word;
        throw;
    }
    if (const auto failure = start_broker_(*broker_)) {
        log::emit(log::level::panic, "cannot run the clients: {}", failure.message());
    }
    set_request_sender(std::make_unique<handle_transport>(broker_, security_));
}

node_client_base::~node_client_base()
{
    // An asynchronous client push still in flight is heard before its pool
    // and its event loop go, so that its rows are sent and its failure at
    // least logged.
    try {
        const std::chrono::milliseconds limit{2 * std::max<std::int64_t>(get_timeout().second, 1000)};
        if (!async_pushes_.wait_idle(limit))
            log::emit(log::level::error, "closing the handle with {} asynchronous client pushes unanswered",
                      async_pushes_.in_flight());
        if (const auto failed = async_pushes_.take_failure(); failed.code != yvo_e_ok)
            log::emit(log::level::error, "closing the handle: {}", failed.text);
        // No call is left to report what the checks would say.
        if (const auto checks = async_pushes_.take_checks(); !checks.empty())
            log::emit(
                log::level::warning,
                "closing the handle before {} deduplicating asynchronous client pushes were checked "
                "against changes of their tables' time to live: a pushed row may stand beside one such a "
                "change moved",
                checks.size());
    } catch (...) {
        log::emit_caught(log::level::error,
                         "the wait for the asynchronous client pushes of a closing handle");
    }
    thread_pool_.reset();
    sym::release_symbol_tables(*this);
    // The event loop stops before the ring and the trackers go: a reply
    // routine still pending (an asynchronous read) may use them until then.
    set_request_sender(nullptr);
    // Members go in reverse order; the objects tracker reports and frees
    // what the caller never released, the key material is wiped.
    validity_ = dead_word;
}

void node_client_base::set_last_error(yvo_error_t code, std::string_view message) noexcept
{
    if (code == yvo_e_ok && last_error_ok_.load(std::memory_order_acquire)) return;
    try {
        const std::lock_guard lock{last_error_lock_};
        last_error_code_ = code;
        last_error_ok_.store(code == yvo_e_ok, std::memory_order_release);
        if (message.empty() || code == yvo_e_ok) {
            last_error_message_.clear();
            return;
        }
        const auto names = stack_trace().names();
        if (names.empty()) {
            last_error_message_.assign(message);
            return;
        }
        last_error_message_ = fmt::format("at {}: {}", fmt::join(names, "."), message);
    } catch (...) {
        // The code still reaches the caller through the frame.
    }
}

std::pair<yvo_error_t, std::string> node_client_base::last_error() const
{
    const std::lock_guard lock{last_error_lock_};
    return {last_error_code_, last_error_message_};
}

void * node_client_base::alloc_buffer(std::size_t size)
{
    if (size == 0) return nullptr;
    return track_bytes(objects_, size, "client allocated buffer");
}

void * node_client_base::copy_alloc_buffer(std::span<const std::byte> source)
{
    if (source.empty()) return nullptr;
    std::byte * address = track_bytes(objects_, source.size(), "copied buffer");
    std::memcpy(address, source.data(), source.size());
    return address;
}

void node_client_base::move_to_buffer(std::string && text, const char ** data, std::size_t * size)
{
    hand_out_text(objects_, std::move(text), "string", data, size);
}

} // namespace yvo::client

namespace yvo::client {

void node_client_base::set_user_properties_query_string(slice text)
{
    static constexpr std::string_view property = "$query";
    const slice query = text.no_terminal_null();
    // Refused (and nothing kept) while the properties are disabled.
    if (text.empty())
        (void)user_properties_.remove_property(property);
    else
        (void)user_properties_.update_property(property, std::string{query.as_string_view()});
}

} // namespace yvo::client

#include "client/handle/node_client_base.hpp"

#include "client/handle/handle_transport.hpp"
#include "client/requests/hand_out_text.hpp"
#include "client/requests/node_client_requests.hpp"
#include "client/handle/parquet_codecs.hpp"
#include "client/handle/thread_pool.hpp"
#include "client/readers/symbol_table_map.hpp"
#include "log/emit.hpp"
#include "util/stack_trace.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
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
    : _client_max_parallelism{default_client_max_parallelism()},
      _security{std::make_shared<security_store>()},
      _broker{std::make_shared<connection_broker>(
          timeout_ms, default_connections_per_address, default_client_max_parallelism(),
          codec_of_compression(compression), client_max_in_buf_size, second_buffer_size)},
      _compression{compression}, _parquet_compression{0}, _parquet_level{parquet_default_level},
      _stabilization_max_wait{stabilization_max_wait_ms}, _transaction_max_wait{transaction_max_wait_ms},
      _thread_pool{std::make_unique<thread_pool>(default_client_max_parallelism())},
      _retry_jitter{crypto::clock_and_process_seed()}
{
    try {
        _user_properties.unsafe_update_static_information();
        _timezone.store(locate_default_timezone(), std::memory_order_relaxed);
    } catch (...) {
        _validity = dead_word;
        throw;
    }
    if (const auto failure = _start_broker(*_broker)) {
        log::emit(log::level::panic, "cannot run the clients: {}", failure.message());
    }
    set_request_sender(std::make_unique<handle_transport>(_broker, _security));
}

node_client_base::~node_client_base()
{
    _thread_pool.reset();
    sym::release_symbol_tables(*this);
    // The event loop stops before the ring and the trackers go: a reply
    // routine still pending (an asynchronous read) may use them until then.
    set_request_sender(nullptr);
    // Members go in reverse order; the objects tracker reports and frees
    // what the caller never released, the key material is wiped.
    _validity = dead_word;
}

void node_client_base::set_last_error(yvo_error_t code, std::string_view message) noexcept
{
    if (code == yvo_e_ok && _last_error_ok.load(std::memory_order_acquire)) return;
    try {
        const std::lock_guard lock{_last_error_lock};
        _last_error_code = code;
        _last_error_ok.store(code == yvo_e_ok, std::memory_order_release);
        if (message.empty() || code == yvo_e_ok) {
            _last_error_message.clear();
            return;
        }
        const auto names = stack_trace().names();
        if (names.empty()) {
            _last_error_message.assign(message);
            return;
        }
        _last_error_message = fmt::format("at {}: {}", fmt::join(names, "."), message);
    } catch (...) {
        // The code still reaches the caller through the frame.
    }
}

std::pair<yvo_error_t, std::string> node_client_base::last_error() const
{
    const std::lock_guard lock{_last_error_lock};
    return {_last_error_code, _last_error_message};
}

void * node_client_base::alloc_buffer(std::size_t size)
{
    if (size == 0) return nullptr;
    return track_bytes(_objects, size, "client allocated buffer");
}

void * node_client_base::copy_alloc_buffer(std::span<const std::byte> source)
{
    if (source.empty()) return nullptr;
    std::byte * address = track_bytes(_objects, source.size(), "copied buffer");
    std::memcpy(address, source.data(), source.size());
    return address;
}

void node_client_base::move_to_buffer(std::string && text, const char ** data, std::size_t * size)
{
    hand_out_text(_objects, std::move(text), "string", data, size);
}

} // namespace yvo::client

namespace yvo::client {

void node_client_base::set_user_properties_query_string(slice text)
{
    static constexpr std::string_view property = "$query";
    const slice query = text.no_terminal_null();
    // Refused (and nothing kept) while the properties are disabled.
    if (text.empty())
        (void)_user_properties.remove_property(property);
    else
        (void)_user_properties.update_property(property, std::string{query.as_string_view()});
}

} // namespace yvo::client

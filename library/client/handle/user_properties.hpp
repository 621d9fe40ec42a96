#pragma once

#include "serialization/chord/request_properties.hpp"

#include <yvo/error.h>

#include <tbb/spin_rw_mutex.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::client {

// The properties themselves, as requests carry them.
using user_properties_map = chord::request_properties;

// Named texts that a handle sends with its requests (who asks, from where,
// with which library, and what the caller added). Off until enabled; every
// operation but `snapshot` refuses with yvo_e_operation_disabled while off.
// Thread safe.
class user_properties
{
  public:
    // At most this many properties, the reserved ones included.
    static constexpr std::size_t max_properties = 32;
    // Longer values are cut to this many bytes.
    static constexpr std::size_t max_value_size = 65535;

    // Disabled, holding the static reserved names.
    user_properties();

    void set_enabled(bool enabled) noexcept { enabled_.store(enabled, std::memory_order_seq_cst); }
    bool enabled() const noexcept { return enabled_.load(std::memory_order_seq_cst); }

    yvo_error_t get_property(std::string_view name, std::string & value) const;
    // Adds a new name; an existing one is refused with yvo_e_alias_already_exists.
    yvo_error_t put_property(std::string_view name, std::string value);
    // Adds or replaces; a new name beyond the limit is yvo_e_container_full.
    yvo_error_t update_property(std::string_view name, std::string value);
    // Removes one property, reserved names included.
    yvo_error_t remove_property(std::string_view name);
    // Removes everything, then puts the static reserved names back.
    yvo_error_t remove_all();

    // A copy of the properties with "$timestamp" refreshed; empty when
    // disabled. Never fails: anything thrown on the way gives an empty copy.
    user_properties_map snapshot() noexcept;

    // Set "$platform", "$hostname", "$version" and "$target", and
    // "$timestamp". They take no lock: callers hold it, or own the object alone.
    void unsafe_update_static_information();
    void unsafe_update_dynamic_information();

  private:
    using lock_type = tbb::spin_rw_mutex;

    std::atomic<bool> enabled_{false};
    mutable lock_type lock_;
    user_properties_map properties_;
};

// The local time of the current second as "$timestamp" holds it:
// "YYYY-MM-DDTHH:MM:SS+HHMM" from the time-zone database, else
// "YYYY-MM-DDTHH:MM:SS+HH:MM" from the C library, else "YYYY-MM-DDTHH:MM:SSZ".
std::string local_timestamp_text();

// "+HHMM" or "-HHMM" of an offset from UTC; only whole minutes count, so an
// offset of less than a minute either way reads "+0000".
std::string offset_suffix(std::chrono::seconds offset);

// The library's own version text, the value of the property "$version":
// "3.14.3 3.14.3 <source revision> <build date>".
std::string library_version_text();

} // namespace yvo::client

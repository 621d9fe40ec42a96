#include "client/handle/user_properties.hpp"

#include "log/emit_caught.hpp"
#include "time/timezone_offset.hpp"
#include "util/build_facts.hpp"
#include "util/proc_fs.hpp"
#include "util/version.hpp"

#include <boost/asio/ip/host_name.hpp>
#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace yvo::client {

namespace {

using shared_lock = tbb::spin_rw_mutex::scoped_lock;

constexpr std::string_view timestamp_name = "$timestamp";

std::string host_name()
{
    boost::system::error_code error;
    std::string name = boost::asio::ip::host_name(error);
    return error ? std::string{} : name;
}

// A name travels with a 16-bit length: a longer one would be cut on the
// wire and reach the node as another name.
bool name_too_long(std::string_view name) noexcept
{
    return name.size() > user_properties::max_value_size;
}

void cut_to_limit(std::string & value)
{
    if (value.size() > user_properties::max_value_size) value.resize(user_properties::max_value_size);
}

std::string from_time_zone_database(std::chrono::sys_seconds now)
{
    const date::time_zone * zone = date::current_zone();
    const std::chrono::seconds offset{util::utc_offset_seconds(*zone, now.time_since_epoch().count())};
    const auto local = date::local_seconds{now.time_since_epoch() + offset};
    return fmt::format("{}{}", date::format("%FT%T", local), offset_suffix(offset));
}

std::string from_c_library(std::chrono::sys_seconds now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm broken_down{};
    if (::localtime_r(&seconds, &broken_down)) {
        const long offset = broken_down.tm_gmtoff;
        const long magnitude = (offset < 0 ? -offset : offset) / 60;
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", broken_down.tm_year + 1900,
                           broken_down.tm_mon + 1, broken_down.tm_mday, broken_down.tm_hour,
                           broken_down.tm_min, broken_down.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                           magnitude % 60);
    }
    return date::format("%FT%TZ", now);
}

} // namespace

std::string offset_suffix(std::chrono::seconds offset)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    if (minutes == 0) return "+0000";
    const char sign = offset <= std::chrono::seconds{-60} ? '-' : '+';
    const auto magnitude = minutes < 0 ? -minutes : minutes;
    return fmt::format("{}{:02}{:02}", sign, magnitude / 60, magnitude % 60);
}

std::string local_timestamp_text()
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    try {
        return from_time_zone_database(now);
    } catch (...) {
        // No zone database, or no local zone in it: the C library's offset.
        log::emit_caught(log::level::debug, "the local time of the time zone database");
        return from_c_library(now);
    }
}

user_properties::user_properties()
{
    unsafe_update_static_information();
}

yvo_error_t user_properties::get_property(std::string_view name, std::string & value) const
{
    shared_lock lock{lock_, false};
    if (!enabled()) return yvo_e_operation_disabled;
    const auto found = properties_.find(name);
    if (found == properties_.end()) return yvo_e_alias_not_found;
    value = found->second;
    return yvo_e_ok;
}

yvo_error_t user_properties::put_property(std::string_view name, std::string value)
{
    shared_lock lock{lock_, true};
    if (!enabled()) return yvo_e_operation_disabled;
    if (properties_.size() >= max_properties) return yvo_e_container_full;
    if (name_too_long(name)) return yvo_e_invalid_argument;
    if (properties_.contains(name)) return yvo_e_alias_already_exists;
    cut_to_limit(value);
    properties_.emplace(std::string{name}, std::move(value));
    return yvo_e_ok;
}

yvo_error_t user_properties::update_property(std::string_view name, std::string value)
{
    shared_lock lock{lock_, true};
    if (!enabled()) return yvo_e_operation_disabled;
    if (name_too_long(name)) return yvo_e_invalid_argument;
    cut_to_limit(value);
    const auto found = properties_.find(name);
    if (found != properties_.end()) {
        found->second = std::move(value);
        return yvo_e_ok;
    }
    if (properties_.size() >= max_properties) return yvo_e_container_full;
    properties_.emplace(std::string{name}, std::move(value));
    return yvo_e_ok;
}

yvo_error_t user_properties::remove_property(std::string_view name)
{
    shared_lock lock{lock_, true};
    if (!enabled()) return yvo_e_operation_disabled;
    const auto found = properties_.find(name);
    if (found == properties_.end()) return yvo_e_alias_not_found;
    properties_.erase(found);
    return yvo_e_ok;
}

yvo_error_t user_properties::remove_all()
{
    shared_lock lock{lock_, true};
    if (!enabled()) return yvo_e_operation_disabled;
    properties_.clear();
    unsafe_update_static_information();
    return yvo_e_ok;
}

user_properties_map user_properties::snapshot() noexcept
{
    if (!enabled()) return {};
    try {
        shared_lock lock{lock_, true};
        if (!enabled()) return {};
        unsafe_update_dynamic_information();
        return properties_;
    } catch (...) {
        log::emit_caught(log::level::warning, "a snapshot of the user properties");
        return {};
    }
}

std::string library_version_text()
{
    return fmt::format("{}.{}.{} {} {} {}", version::major_number(), version::minor_number(),
                       version::revision_number(), version::version_tag,
                       version::this_build().source_revision, version::build_date);
}

void user_properties::unsafe_update_static_information()
{
    const auto & facts = version::this_build();
    properties_.insert_or_assign(std::string{"$platform"}, current_platform());
    properties_.insert_or_assign(std::string{"$hostname"}, host_name());
    properties_.insert_or_assign(std::string{"$version"}, library_version_text());
    properties_.insert_or_assign(std::string{"$target"},
                                 fmt::format("{} {} 64-bit", facts.processor, facts.cpu));
}

void user_properties::unsafe_update_dynamic_information()
{
    properties_.insert_or_assign(std::string{timestamp_name}, local_timestamp_text());
}

} // namespace yvo::client

#pragma once

#include "util/json/conversion_state.hpp"
#include "util/json/error.hpp"
#include "util/json/numbers.hpp"

#include <boost/describe/members.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Reading and writing of configuration and status documents as JSON value
// trees. A document is a structure described with BOOST_DESCRIBE_STRUCT: its
// members, in declaration order, are read from and written to the JSON keys of
// their names. Absent keys keep the member's default, keys that name no member
// are ignored, and the first value of the wrong kind stops the reading and is
// reported with its dotted key path. Writing gives every member.
namespace yvo::json {

namespace detail {

template <typename T>
concept described = boost::describe::has_describe_members<T>::value;

// One specialisation per leaf type: from_json_tree(value, target) -> error
// code, and to_json_tree(out, source) for the types that are written.
template <typename T> struct converter;

template <typename T>
boost::system::error_code read_described(const boost::json::object & object, T & target,
                                         conversion_state & state);

template <typename T> boost::json::value write_member(const T & source);

// Arrays are reserved to the container's length before elements are appended.
template <typename Container> void container_to_json_tree(boost::json::value & out, const Container & source)
{
    boost::json::array & array = out.emplace_array();
    array.reserve(source.size());
    for (const auto & element : source)
        array.push_back(write_member(element));
}

// A member of any type: a described structure needs an object and shares the
// state; everything else is a leaf.
template <typename T>
boost::system::error_code read_member(const boost::json::value & value, T & target, conversion_state & state)
{
    if constexpr (described<T>) {
        const auto * object = value.if_object();
        if (object == nullptr) return make_error_code(conversion_error::expected_object);
        return read_described(*object, target, state);
    } else {
        return converter<T>::from_json_tree(value, target);
    }
}

// Reads a value with a state of its own, for elements of vectors and maps,
// whose failures are reported at the container's key.
template <typename T>
boost::system::error_code read_alone(const boost::json::value & value, T & target, conversion_state & state)
{
    state = conversion_state{};
    const auto error = read_member(value, target, state);
    if (error && !state.error) state.error = error;
    return error;
}

template <typename T>
boost::system::error_code read_described(const boost::json::object & object, T & target,
                                         conversion_state & state)
{
    boost::system::error_code failure;
    using members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<members>([&](auto member) {
        if (failure) return;
        const boost::json::value * found = object.if_contains(member.name);
        if (found == nullptr) return;
        failure = read_member(*found, target.*member.pointer, state);
        if (!failure) return;
        if (!state.error) {
            state.error = failure;
            state.key = member.name;
            state.value = *found;
        } else {
            state.key = std::string{member.name} + "." + state.key;
        }
    });
    return failure;
}

// The integer readers; Signed says which number rule applies. A number that
// does not fit the target's width is refused like any other out-of-range
// number: keeping its low bits would store a value nobody wrote.
template <std::integral T, bool Signed> struct integral_converter
{
    static boost::system::error_code from_json_tree(const boost::json::value & value, T & target) noexcept
    {
        using wide = std::conditional_t<Signed, std::int64_t, std::uint64_t>;
        wide number = 0;
        number_reading reading;
        if constexpr (Signed) {
            reading = read_signed(value, number);
        } else {
            reading = read_unsigned(value, number);
        }
        if (reading == number_reading::accepted && !std::in_range<T>(number))
            reading = number_reading::refused;
        if (reading == number_reading::accepted) {
            target = static_cast<T>(number);
            return {};
        }
        if (reading == number_reading::refused) target = 0;
        return make_error_code(Signed ? conversion_error::expected_integer
                                      : conversion_error::expected_number);
    }

    // Unsigned widths as unsigned 64-bit numbers, signed ones as signed 64-bit numbers.
    static void to_json_tree(boost::json::value & out, T source) noexcept
    {
        if constexpr (Signed) {
            out = static_cast<std::int64_t>(source);
        } else {
            out = static_cast<std::uint64_t>(source);
        }
    }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct converter<T> : integral_converter<T, std::is_signed_v<T>>
{
};

template <> struct converter<bool>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value, bool & target) noexcept
    {
        if (!value.is_bool()) return make_error_code(conversion_error::expected_boolean);
        target = value.get_bool();
        return {};
    }

    static void to_json_tree(boost::json::value & out, bool source) noexcept { out = source; }
};

template <> struct converter<double>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    double & target) noexcept
    {
        if (!value.is_number()) return make_error_code(conversion_error::expected_number);
        target = value.to_number<double>();
        return {};
    }

    static void to_json_tree(boost::json::value & out, double source) noexcept { out = source; }
};

template <> struct converter<std::string>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value, std::string & target)
    {
        if (!value.is_string()) return make_error_code(conversion_error::expected_string);
        target.assign(value.get_string().data(), value.get_string().size());
        return {};
    }

    static void to_json_tree(boost::json::value & out, const std::string & source) { out = source; }
};

template <> struct converter<std::filesystem::path>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    std::filesystem::path & target)
    {
        if (!value.is_string()) return make_error_code(conversion_error::expected_string);
        target = std::string_view{value.get_string()};
        return {};
    }

    // The path's text as it is, without normalisation.
    static void to_json_tree(boost::json::value & out, const std::filesystem::path & source)
    {
        out = source.native();
    }
};

template <> struct converter<std::chrono::milliseconds>
{
    // The count is stored only on success. A count beyond the signed range
    // of the duration is refused rather than stored as a negative one.
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    std::chrono::milliseconds & target) noexcept
    {
        std::uint64_t count = 0;
        if (read_unsigned(value, count) != number_reading::accepted ||
            !std::in_range<std::chrono::milliseconds::rep>(count)) {
            return make_error_code(conversion_error::expected_number);
        }
        target = std::chrono::milliseconds{static_cast<std::chrono::milliseconds::rep>(count)};
        return {};
    }

    static void to_json_tree(boost::json::value & out, std::chrono::milliseconds source) noexcept
    {
        if (source.count() >= 0) {
            out = static_cast<std::uint64_t>(source.count());
        } else {
            out = static_cast<std::int64_t>(source.count());
        }
    }
};

template <typename T> struct converter<std::vector<T>>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value, std::vector<T> & target)
    {
        const auto * array = value.if_array();
        if (array == nullptr) return make_error_code(conversion_error::expected_array);
        target.resize(array->size());
        conversion_state element_state;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (const auto error = read_alone((*array)[i], target[i], element_state)) return error;
        }
        return {};
    }

    static void to_json_tree(boost::json::value & out, const std::vector<T> & source)
    {
        container_to_json_tree(out, source);
    }
};

// Maps are merged into: each member replaces the entry of its name with a
// value read from the mapped type's defaults, and a JSON null changes nothing.
template <typename T> struct converter<std::map<std::string, T>>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    std::map<std::string, T> & target)
    {
        conversion_state entry_state;
        return from_json_tree(value, target, entry_state);
    }

    // As above, leaving in `state` the failing entry's name joined to the key
    // path inside it, for a map that is a whole document.
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    std::map<std::string, T> & target,
                                                    conversion_state & state)
    {
        if (value.is_null()) return {};
        const auto * object = value.if_object();
        if (object == nullptr) return make_error_code(conversion_error::expected_object);
        for (const auto & member : *object) {
            T entry{};
            if (const auto error = read_alone(member.value(), entry, state)) {
                const std::string name{member.key()};
                if (state.key.empty()) {
                    state.key = name;
                    state.value = member.value();
                } else {
                    state.key = name + "." + state.key;
                }
                return error;
            }
            target.insert_or_assign(std::string{member.key()}, std::move(entry));
        }
        return {};
    }

    // One member per entry, in the map's order.
    static void to_json_tree(boost::json::value & out, const std::map<std::string, T> & source)
    {
        boost::json::object & object = out.emplace_object();
        object.reserve(source.size());
        for (const auto & [name, entry] : source)
            object.emplace(name, write_member(entry));
    }
};

// Sets of texts are written as arrays in the set's order; they are never read.
template <> struct converter<std::set<std::string>>
{
    static void to_json_tree(boost::json::value & out, const std::set<std::string> & source)
    {
        container_to_json_tree(out, source);
    }
};

// Writes every member of a described structure, in declaration order,
// whatever its value.
template <typename T> void write_described(boost::json::object & object, const T & source)
{
    using members = boost::describe::describe_members<T, boost::describe::mod_public>;
    object.reserve(boost::mp11::mp_size<members>::value);
    boost::mp11::mp_for_each<members>(
        [&](auto member) { object.emplace(member.name, write_member(source.*member.pointer)); });
}

template <typename T> boost::json::value write_member(const T & source)
{
    boost::json::value out;
    if constexpr (described<T>) {
        write_described(out.emplace_object(), source);
    } else {
        converter<T>::to_json_tree(out, source);
    }
    return out;
}

} // namespace detail

// The JSON object of a described structure: one key per member, in declaration order.
template <typename T>
requires detail::described<T> boost::json::value from_fusion(const T & source)
{
    return detail::write_member(source);
}

// Reads a whole document into `target`, which holds its defaults. The root
// must be a JSON object; members read before a failure keep their new values.
template <typename T> conversion_state convert_from_json_tree(const boost::json::value & value, T & target)
{
    conversion_state state;
    const auto * object = value.if_object();
    if (object == nullptr) {
        state.error = make_error_code(detail::conversion_error::expected_object);
        return state;
    }
    if constexpr (detail::described<T>) {
        detail::read_described(*object, target, state);
    } else {
        detail::converter<T>::from_json_tree(value, target, state);
    }
    return state;
}

} // namespace yvo::json

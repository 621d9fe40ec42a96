#pragma once

#include "errors/serialization_error.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/read_view.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::serialization {

// The wire codec of one type: a static
//     boost::system::error_code decode(read_view &, T &)
// that never throws for damaged input (only allocation failures propagate),
// and a static
//     template <typename List> void encode(List &, scratch_view &, const T &)
// that appends the encoding to a buffer list. Specialised per wire type.
template <typename T, typename Enable = void> struct codec;

inline boost::system::error_code truncated() noexcept
{
    return make_error_code(error::truncated_input);
}

// Decodes values in order from one view: the fold step of records stops at the
// first failure without reading further input or touching later fields.
class decoder
{
  public:
    explicit decoder(read_view & input) noexcept : input_{input} {}

    template <typename T> boost::system::error_code operator()(T & value) const
    {
        return codec<T>::decode(input_, value);
    }

    template <typename T>
    boost::system::error_code operator()(boost::system::error_code previous, T & value) const
    {
        if (previous) return previous;
        return codec<T>::decode(input_, value);
    }

    read_view & input() const noexcept { return input_; }

  private:
    read_view & input_;
};

// Encodes values in order into one buffer list over one scratch area.
template <typename List> class encoder
{
  public:
    encoder(List & list, scratch_view & scratch) noexcept : list_{list}, scratch_{scratch} {}

    template <typename T> void operator()(const T & value) const { codec<T>::encode(list_, scratch_, value); }

  private:
    List & list_;
    scratch_view & scratch_;
};

template <typename T> boost::system::error_code decode(read_view & input, T & value)
{
    return codec<T>::decode(input, value);
}

template <typename List, typename T> void encode(List & list, scratch_view & scratch, const T & value)
{
    codec<T>::encode(list, scratch, value);
}

} // namespace yvo::serialization

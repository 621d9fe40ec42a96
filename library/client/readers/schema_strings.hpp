#pragma once

#include <boost/asio/buffer.hpp>

#include <deque>
#include <string>

namespace yvo::client {

// Copies of the names a schema's byte ranges point at, kept at stable
// addresses for as long as the store lives (also across a move of it).
class schema_strings
{
  public:
    // A range over a copy of `bytes`; the empty range for no bytes, so that
    // nothing keeps pointing into the buffer the bytes came from.
    boost::asio::const_buffer keep(boost::asio::const_buffer bytes)
    {
        if (bytes.size() == 0) return {};
        const auto & copy = copies_.emplace_back(static_cast<const char *>(bytes.data()), bytes.size());
        return {copy.data(), copy.size()};
    }

  private:
    std::deque<std::string> copies_;
};

} // namespace yvo::client

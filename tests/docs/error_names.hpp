#pragma once

// The names of the library's result codes, read from the public header that
// defines them (include/yvo/error.h), so that the document can write
// yvo_e_invalid_query where the program gets 0xC2000042.

#include <yvo/error.h>

#include <map>
#include <string>

namespace yvo::docs {

class error_names
{
  public:
    // Throws std::runtime_error when the file cannot be read or defines no code.
    explicit error_names(const std::string & header_path);

    // The name of a code, or its value in hexadecimal when it has none.
    std::string name(yvo_error_t code) const;

  private:
    std::map<yvo_error_t, std::string> names_;
};

} // namespace yvo::docs

#pragma once
// The one failure type of the program. Its message is already in the user's language, so the
// window can show what() as it is.

#include <stdexcept>
#include <string>

namespace zorvik {

class ZorvikError : public std::runtime_error {
public:
    explicit ZorvikError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorvik

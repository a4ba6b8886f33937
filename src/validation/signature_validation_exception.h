// The failure of one step of a token or certificate check, with the code the check returns.
// Thrown and caught inside signature_validator; none leaves it.
#pragma once

#include <stdexcept>
#include <string>

namespace ZRNConfigManager {

// std::runtime_error holds the copied message that what() returns (on this platform
// std::exception itself keeps no text).
class signature_validation_exception : public std::runtime_error {
 public:
  signature_validation_exception(int code, const std::string& message) : std::runtime_error(message), code(code) {}

  int code;
};

}  // namespace ZRNConfigManager

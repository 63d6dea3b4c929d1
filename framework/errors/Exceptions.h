#pragma once

// The project's exception classes: each derives from Exception and carries the system's own text
// in Message(). The platform's layers below the framework (the lookup, link and data-set errors)
// derive from std::runtime_error instead, so a handler meant for every error catches
// std::exception.

#include <exception>
#include <string>
#include <system_error>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// Bytes that do not decode: unknown or illegal class ids, truncated objects, limits exceeded.
class EDeserializationException : public Exception {
 public:
  using Exception::Exception;
};

// An argument of the wrong class or out of its range.
class EInvalidParameter : public Exception {
 public:
  using Exception::Exception;
};

// A list index outside the list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A text that does not convert to the number or date asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The system's text of an errno value, as it stands in error messages.
inline std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

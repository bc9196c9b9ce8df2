#pragma once
// The error type raised inside runtime entry points. An error may carry no
// message at all (a missing object, an absent pointer); it is then reported
// as "null".

#include <exception>
#include <optional>
#include <string>

namespace kemo::runtime::entry {

class RuntimeError : public std::exception {
 public:
  RuntimeError() = default;  // an error without message
  explicit RuntimeError(std::string message) : message_(std::move(message)) {}

  const std::optional<std::string>& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_ ? message_->c_str() : "null"; }

 private:
  std::optional<std::string> message_;
};

}  // namespace kemo::runtime::entry

#pragma once

// The refusals of the robot description import. Each class composes its whole
// message when it is built; the import hands that text to the caller as the
// thread's import error, so these templates are user-visible.

#include <cstdint>
#include <exception>
#include <string>

namespace kemo::kinematics::import {

// Shared shape: one message text, nothing else. Deliberately not a common
// base of the classes below: callers catch them as std::exception.
#define KEMO_IMPORT_MESSAGE_MEMBERS \
 public:                                                      \
  const char* what() const noexcept override { return message_.c_str(); } \
                                                              \
 private:                                                     \
  std::string message_;

class ParseException : public std::exception {
 public:
  ParseException(const std::string& element, const std::string& attribute, const std::string& detail);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

class UnsupportedAttributeException : public std::exception {
 public:
  UnsupportedAttributeException(const std::string& element, const std::string& attribute);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

class UnsupportedElementException : public std::exception {
 public:
  UnsupportedElementException(const std::string& element, const std::string& child);
  UnsupportedElementException(const std::string& element, const std::string& child, const std::string& detail);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

class MissingRequiredAttributeException : public std::exception {
 public:
  MissingRequiredAttributeException(const std::string& element, const std::string& attribute);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

// Two attributes that may not stand together (exclusion), or one that needs
// another (dependency). Built through the two named factories.
class InvalidAttributeCombinationException : public std::exception {
 public:
  // `attribute` is the one being read, `other` the one met before it.
  static InvalidAttributeCombinationException exclusion(const std::string& element, const std::string& attribute,
                                                        const std::string& other);
  static InvalidAttributeCombinationException dependency(const std::string& element, const std::string& attribute,
                                                         const std::string& required);

 private:
  explicit InvalidAttributeCombinationException(std::string message) : message_(std::move(message)) {}
  KEMO_IMPORT_MESSAGE_MEMBERS
};

class UnableToAddElementException : public std::exception {
 public:
  UnableToAddElementException(const std::string& name, uint64_t position);
  UnableToAddElementException(const std::string& name, uint64_t position, const std::string& detail);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

class CannotParseException : public std::exception {
 public:
  explicit CannotParseException(const std::string& path);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

// Failure of the expression evaluators; the value parsers replace it by their
// own ParseException, so its text stays internal.
class InvalidExpression : public std::exception {
 public:
  explicit InvalidExpression(const std::string& text);
  KEMO_IMPORT_MESSAGE_MEMBERS
};

#undef KEMO_IMPORT_MESSAGE_MEMBERS

}  // namespace kemo::kinematics::import

/*
 * Composes the messages of the import's refusals in full while the exception object is built, so
 * what() only hands back a pointer and can stay noexcept. The pieces are joined as given, without
 * escaping, so an empty detail leaves a message that ends right after its colon. The text reaches
 * the caller when importRobotDocument catches the exception and copies what() into the thread's
 * error. InvalidExpression goes another way: the value parsers catch it and either throw a
 * ParseException or try another form.
 */
#include "kinematics/import/exceptions.h"

namespace kemo::kinematics::import {

// The value parsers pass the raw attribute value as detail, which gives for instance "Invalid
// value for robot element 'trans' attribute: 1 2". A repeated tag passes a phrase instead.
ParseException::ParseException(const std::string& element, const std::string& attribute, const std::string& detail)
    : message_("Invalid value for " + element + " element '" + attribute + "' attribute: " + detail) {}

UnsupportedAttributeException::UnsupportedAttributeException(const std::string& element, const std::string& attribute)
    : message_("Attribute " + attribute + " not supported for " + element + " element.") {}

UnsupportedElementException::UnsupportedElementException(const std::string& element, const std::string& child)
    : message_("Child element " + child + " not supported for " + element + " element.") {}

UnsupportedElementException::UnsupportedElementException(const std::string& element, const std::string& child,
                                                         const std::string& detail)
    : message_("Child element " + child + " not supported for " + element + " element: " + detail) {}

MissingRequiredAttributeException::MissingRequiredAttributeException(const std::string& element,
                                                                     const std::string& attribute)
    : message_("Element of type " + element + " did not have required " + attribute + " attribute.") {}

// The attribute met first is named first, so the last two arguments swap places in the text:
// ("link", "a", "b") reads "Element link cannot contain both b attribute and a."
InvalidAttributeCombinationException InvalidAttributeCombinationException::exclusion(const std::string& element,
                                                                                     const std::string& attribute,
                                                                                     const std::string& other) {
  return InvalidAttributeCombinationException("Element " + element + " cannot contain both " + other +
                                              " attribute and " + attribute + ".");
}

// Here the arguments keep their order: ("link", "a", "b") reads "Element link cannot contain a
// without b."
InvalidAttributeCombinationException InvalidAttributeCombinationException::dependency(const std::string& element,
                                                                                      const std::string& attribute,
                                                                                      const std::string& required) {
  return InvalidAttributeCombinationException("Element " + element + " cannot contain " + attribute + " without " +
                                              required + ".");
}

// The position is printed as passed, with no offset added.
UnableToAddElementException::UnableToAddElementException(const std::string& name, uint64_t position)
    : message_("Unable to add " + name + " at position " + std::to_string(position) + " of the robot model.") {}

UnableToAddElementException::UnableToAddElementException(const std::string& name, uint64_t position,
                                                         const std::string& detail)
    : message_("Unable to add " + name + " at position " + std::to_string(position) + " of the robot model: " +
               detail) {}

CannotParseException::CannotParseException(const std::string& path) : message_("Could not parse XML file: " + path) {}

InvalidExpression::InvalidExpression(const std::string& text) : message_("Invalid expression: " + text) {}

}  // namespace kemo::kinematics::import

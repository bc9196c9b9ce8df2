/*
 * Pins the exact text of the import exceptions and checks that a copied exception keeps it. The
 * first test walks a table in which each row pairs a throwing callable with its full expected
 * message, so a change of wording or punctuation in a template fails here. The second compares the
 * message of a copy with that of its source, by content and by address.
 */
#include "kinematics/import/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kemo_test {
namespace {

using namespace kemo::kinematics::import;

TEST(ImportExceptions, MessagesFollowTheirTemplates) {
  struct Case {
    std::function<void()> raise;
    std::string message;
  };
  // Arguments need not appear in call order: exclusion() prints its third argument before its
  // second, while dependency() keeps the order given.
  const Case cases[] = {
      {[] { throw ParseException("link", "output", "cannot have inline output for this link type"); },
       "Invalid value for link element 'output' attribute: cannot have inline output for this link type"},
      {[] { throw UnsupportedAttributeException("robot", "description"); },
       "Attribute description not supported for robot element."},
      // An empty name keeps the spaces around it.
      {[] { throw UnsupportedAttributeException("", "x"); }, "Attribute x not supported for  element."},
      {[] { throw UnsupportedElementException("actuator", ""); }, "Child element  not supported for actuator element."},
      {[] {
         // With a third argument the closing full stop gives way to a colon and that text, which
         // brings its own punctuation.
         throw UnsupportedElementException("bracket", "output", "This bracket does not support this many outputs!");
       },
       "Child element output not supported for bracket element: This bracket does not support this many outputs!"},
      {[] { throw MissingRequiredAttributeException("link", "twist"); },
       "Element of type link did not have required twist attribute."},
      {[] { throw InvalidAttributeCombinationException::exclusion("rigid-body", "output_rot", "output element"); },
       "Element rigid-body cannot contain both output element attribute and output_rot."},
      {[] { throw InvalidAttributeCombinationException::dependency("rigid-body", "mesh_rot", "mesh_path"); },
       "Element rigid-body cannot contain mesh_rot without mesh_path."},
      {[] { throw UnableToAddElementException("automatically added end effector", 3); },
       "Unable to add automatically added end effector at position 3 of the robot model."},
      {[] { throw UnableToAddElementException("link", 0); }, "Unable to add link at position 0 of the robot model."},
      {[] {
         // This is 2^64 - 1, so a position narrowed or turned signed on its way into the message
         // would print differently.
         throw UnableToAddElementException("link", 18446744073709551615ull,
                                           "Previous element contains \"output\" element(s).");
       },
       "Unable to add link at position 18446744073709551615 of the robot model: Previous element contains \"output\" "
       "element(s)."},
      {[] { throw CannotParseException("dir/a.xml"); }, "Could not parse XML file: dir/a.xml"},
      {[] { throw InvalidExpression("Unspecified Problem"); }, "Invalid expression: Unspecified Problem"},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      // Reached only if raise() returns; the failure is non-fatal, so later rows still run.
      ADD_FAILURE() << "nothing thrown for " << c.message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ImportExceptions, CopyKeepsTheMessage) {
  const ParseException original("joint", "axis", "q");
  const ParseException copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_STREQ(copy.what(), original.what());
  // On C strings this compares pointers, so a copy sharing the original's buffer would fail.
  EXPECT_NE(copy.what(), original.what());
}

}  // namespace
}  // namespace kemo_test

/*
 * Turns an XML file or buffer into a robot model. Both entry points load the document and choose
 * the folder for relative paths, then meet in importRobotDocument, which clears the thread's
 * error, settles the format version, and has parseRobotElement fill a new model. Parsers report
 * failure by throwing, and importRobotDocument turns what they throw into the error text and a
 * null result.
 */
#include "kinematics/import/robot_import.h"

#include <Eigen/Core>

#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "kinematics/import/element_parsers.h"
#include "kinematics/import/exceptions.h"
#include "kinematics/import/import_state.h"
#include "kinematics/import/format_version.h"
#include "util/xml_file.h"

namespace kemo::kinematics::import {

namespace {

namespace fs = std::filesystem;
using kinematics::Kinematics;
using kinematics::Matrix4;
using kinematics::RobotModelHandle;

const char* const kCannotLoad = "Could not parse XML file.";

// Fills context.model from the robot element: base frame, element list, and
// the end effector the first two formats add.
void parseRobotElement(FormatVersion version, const fs::path& baseFolder, pugi::xml_node robot,
                       ImportContext& context) {
  // A robot without 'rot' or 'trans' keeps these defaults, so its base frame is the identity.
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
  for (const pugi::xml_attribute& attribute : robot.attributes()) {
    const std::string_view name = attribute.name();
    const AttributeText text{attribute.name(), attribute.value()};
    if (name == "rot") {
      rotation = parseRotationAttribute(version, "robot", text);
    } else if (name == "trans") {
      // The version was already read to choose the grammar, and a description has no effect on the
      // model. Before 1.2.0 'description' falls through to the refusal.
      translation = parseVector3Attribute(version, "robot", text);
    } else if (name == "version" || (name == "description" && atLeast(version, FormatVersion::V1_2_0))) {
      continue;
    } else {
      throw UnsupportedAttributeException("robot", attribute.name());
    }
  }
  Kinematics& model = context.model;
  // Starting from the identity leaves the bottom row at 0 0 0 1, as a homogeneous transform needs.
  Matrix4 base = Matrix4::Identity();
  base.topLeftCorner<3, 3>() = rotation;
  base.topRightCorner<3, 1>() = translation;
  model.setBaseFrame(base);

  parseElementList(version, baseFolder, context, robot, nullptr, 0);

  // The first two formats have no end-effector element: every robot of theirs
  // ends in a plain one.
  if (!atLeast(version, FormatVersion::V1_2_0) && model.getEndEffectorOutputCount() == 0) {
    auto endEffector = kinematics::createEndEffector(
        KemoEndEffectorTypeCustom, std::nullopt,
        kinematics::defaultEndEffectorOutputFrame(KemoEndEffectorTypeCustom));
    if (model.addElement(nullptr, std::move(endEffector), 0) != Kinematics::AddResult::Added) {
      throw UnableToAddElementException("automatically added end effector", model.getNumElements());
    }
  }
  // Numbered here, once, so that running out of memory on the way fails the
  // import rather than the caller's first query.
  model.refresh();
}

// documentPath is empty for a buffer, or when the file's canonical path is unknown; the include
// chain then starts empty.
std::unique_ptr<RobotModelHandle> importRobotDocument(const fs::path& baseFolder, const pugi::xml_document& document,
                                                      std::optional<fs::path> documentPath) {
  ImportThreadState& state = importThreadState();
  state.error.clear();
  const pugi::xml_node robot = document.child("robot");
  try {
    const FormatVersion version = readFormatVersion(robot);
    // The version later indexes arrays of kFormatVersionCount entries in the value parsers, so
    // only 0 to 6 may go on. The name table itself sets no such bound.
    if (static_cast<int>(version) < 0 || static_cast<int>(version) >= kFormatVersionCount) {
      state.error = "Unknown KRDF Version";
      return nullptr;
    }
    // The handle owns the model while the context only works on it. If parsing throws, both are
    // destroyed on the way out, so the caller never receives a half-filled model.
    std::unique_ptr<RobotModelHandle> handle = kinematics::makeRobotModel();
    ImportContext context(handle->kinematics());
    if (documentPath) {
      context.includeChain.push_back(std::move(*documentPath));
    }
    parseRobotElement(version, baseFolder, robot, context);
    return handle;
  } catch (const std::exception& failure) {
    // Copied into the thread's state, since the text belongs to the exception and ends with it.
    state.error = failure.what();
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<RobotModelHandle> importRobotModelFile(const char* path) {
  pugi::xml_document document;
  // Null is tested first, so the loader is never called with it.
  if (path == nullptr || !util::loadXmlFile(path, document)) {
    importThreadState().error = kCannotLoad;
    return nullptr;
  }
  // The top-level file heads the include chain, so including it is a cycle.
  std::error_code error;
  std::optional<fs::path> canonical = fs::canonical(path, error);
  // Not fatal: the import goes on with an empty include chain. The reset matters, as an empty path
  // would otherwise head the chain.
  if (error) {
    canonical.reset();
  }
  // Uses the path as written, not the canonical one, so a file reached through a symbolic link
  // resolves its relative paths beside the link.
  return importRobotDocument(fs::path(path).parent_path(), document, std::move(canonical));
}

std::unique_ptr<RobotModelHandle> importRobotModelBuffer(const char* buffer, size_t length) {
  pugi::xml_document document;
  if (buffer == nullptr || !util::loadXmlBuffer(std::string_view(buffer, length), document)) {
    importThreadState().error = kCannotLoad;
    return nullptr;
  }
  std::error_code error;
  // An absolute folder taken now, so a later change of the working folder does not move the
  // relative paths.
  const fs::path workingFolder = fs::current_path(error);
  if (error) {
    importThreadState().error = "Could not read the current working folder: " + error.message();
    return nullptr;
  }
  return importRobotDocument(workingFolder, document, std::nullopt);
}

}  // namespace kemo::kinematics::import

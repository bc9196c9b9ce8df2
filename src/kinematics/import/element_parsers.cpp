/*
 * Turns the XML children of a robot or output element into kinematic elements and attaches them to
 * the model as a tree. A ListParser walks one sibling list and picks a parser by child name; that
 * parser reads the attributes, has the catalogue build the element and hangs it on the element
 * before it. Outputs and includes recurse into new ListParsers with their own version and base
 * folder. They share one ImportContext, so tags, limits and the model span the whole import.
 * Elements enter the model as they are read, not at the end.
 */
#include "kinematics/import/element_parsers.h"

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kinematics/catalogue.h"
#include "kinematics/import/body_overrides.h"
#include "kinematics/import/exceptions.h"
#include "kinematics/import/format_version.h"
#include "util/xml_file.h"

namespace kemo::kinematics::import {

namespace {

namespace fs = std::filesystem;
using kinematics::Frames;
using kinematics::Inertia;
using kinematics::Matrix4;
using kinematics::MeshInfo;
using kinematics::Tag;
using kinematics::TransformGenerator;

AttributeText textOf(const pugi::xml_attribute& attribute) { return {attribute.name(), attribute.value()}; }

// Wrapping one side in a string_view makes this compare the text; two plain char pointers would
// compare addresses.
bool named(const pugi::xml_attribute& attribute, const char* name) {
  return std::string_view(attribute.name()) == name;
}

// Only the rotation and translation blocks are written, so the bottom row keeps the 0 0 0 1 of the
// identity.
Matrix4 transformOf(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation) {
  Matrix4 frame = Matrix4::Identity();
  frame.topLeftCorner<3, 3>() = rotation;
  frame.topRightCorner<3, 1>() = translation;
  return frame;
}

// Counts one more nested list for the lifetime of the guard.
class NestingGuard {
 public:
  NestingGuard(ImportContext& context, const char* owner, const char* child) : context_(context) {
    // The check must precede the increment: a constructor that throws gets no destructor call, so
    // a level counted first would never be given back. With the limit at 128, the 128th nested
    // list enters at a count of 127 and the next one is refused.
    if (context_.nesting >= kMaxListNesting) {
      throw UnsupportedElementException(owner, child,
                                        "elements nested deeper than " + std::to_string(kMaxListNesting) + " levels");
    }
    ++context_.nesting;
  }
  // Runs during exception unwinding too, so a failed list still returns its level.
  ~NestingGuard() { --context_.nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  ImportContext& context_;
};

// Parses one element list under a single format version. The base folder and the context are held
// by reference and must outlive the parser, which is why instances here are temporaries used for
// one parse call.
class ListParser {
 public:
  ListParser(FormatVersion version, const fs::path& baseFolder, ImportContext& context)
      : version_(version), base_(baseFolder), context_(context) {}

  TransformGenerator* parse(pugi::xml_node parent, TransformGenerator* parentElement, size_t outputIndex) {
    TransformGenerator* current = parentElement;
    size_t currentOutput = outputIndex;
    bool previousHasOutputs = false;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
      const std::string name = child.name();
      // An element with outputs can only be the last of its list. The refusal comes when a further
      // sibling turns up, and before that sibling's name is looked at. Older versions never get
      // here with the flag set, because they allow no output children.
      if (since(FormatVersion::V1_3_0) && previousHasOutputs) {
        throw UnableToAddElementException(name, elementCount(), "Previous element contains \"output\" element(s).");
      }
      Step step;
      if (name == "actuator") {
        step = {parseActuator(child, current, currentOutput), false};
      } else if (name == "link") {
        step = {parseLink(child, current, currentOutput), false};
      } else if (name == "bracket") {
        step = parseBracket(child, current, currentOutput);
      } else if (name == "end-effector" && since(FormatVersion::V1_2_0)) {
        step = {parseEndEffector(child, current, currentOutput), false};
      } else if (name == "rigid-body") {
        step = parseRigidBody(child, current, currentOutput);
      } else if (name == "joint") {
        step = {parseJoint(child, current, currentOutput), false};
      } else if (name == "include" && since(FormatVersion::V1_3_0)) {
        step = {parseInclude(child, current, currentOutput), false};
      } else {
        // Known names also end here when the version is too old for them: an include in a 1.2.0
        // file is reported just like a misspelt element.
        throw UnsupportedElementException(parent.name(), name);
      }
      current = step.element;
      // The caller's output index serves the first child only. In a list that starts at output 2
      // of a body, a link takes output 2 and the joint after it takes output 0 of that link.
      currentOutput = 0;
      previousHasOutputs = step.hasOutputs;
    }
    return current;
  }

 private:
  struct Step {
    TransformGenerator* element = nullptr;
    bool hasOutputs = false;  // later siblings have nowhere to attach
  };

  bool since(FormatVersion first) const { return atLeast(version_, first); }
  uint64_t elementCount() const { return context_.model.getNumElements(); }

  static void refuseChildren(pugi::xml_node node) {
    // The first child node of whatever kind counts, so stray text kept by the XML parser is
    // refused as well, with an empty name in the message.
    if (const pugi::xml_node child = node.first_child()) {
      throw UnsupportedElementException(node.name(), child.name());
    }
  }

  TransformGenerator* attach(const char* name, std::unique_ptr<TransformGenerator> element,
                             TransformGenerator* parent, size_t outputIndex) {
    // The limit is compared with what the model holds at this moment, before the new element goes
    // in. With a limit of 3, the third element is added at a count of 2 and the fourth is refused.
    if (elementCount() >= context_.maxElements) {
      throw UnableToAddElementException(name, elementCount(),
                                        "a robot description may hold at most " +
                                            std::to_string(context_.maxElements) + " elements");
    }
    // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
    // Callers get it as a non-owning handle and use it as the parent of whatever follows.
    TransformGenerator* raw = element.get();
    if (context_.model.addElement(parent, std::move(element), outputIndex) != Kinematics::AddResult::Added) {
      throw UnableToAddElementException(name, elementCount());
    }
    return raw;
  }

  int enumValue(EnumAttribute kind, const char* element, const pugi::xml_attribute& attribute) const {
    return parseEnumAttribute(version_, kind, element, textOf(attribute));
  }

  // The attributes every element shares: `tag` from 1.4.0 on, then the body
  // overrides where the element takes them. False when neither applies.
  bool commonAttribute(const char* element, const pugi::xml_attribute& attribute, Tag& tag,
                       BodyOverrides* overrides) {
    // A tag in a file older than 1.4.0 falls through to the override parser, matches none of its
    // names and so comes back as false, which callers report as an unsupported attribute.
    if (named(attribute, "tag") && since(FormatVersion::V1_4_0)) {
      tag = parseTagAttribute(context_.tags, element, textOf(attribute));
      return true;
    }
    // Joints and rigid bodies pass null here, which switches the override names off for them; a
    // rigid body reads its mass properties itself and has no factory values to correct.
    return overrides != nullptr && since(FormatVersion::V1_1_0) &&
           parseBodyOverrideAttribute(version_, *overrides, element, textOf(attribute));
  }

  TransformGenerator* parseActuator(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    refuseChildren(node);
    // Optional, not a default value, so that a missing type can be told apart from every value the
    // enum parser might return.
    std::optional<int> type;
    Tag tag;
    BodyOverrides overrides;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (named(attribute, "type")) {
        type = enumValue(EnumAttribute::ActuatorType, "actuator", attribute);
      } else if (!commonAttribute("actuator", attribute, tag, &overrides)) {
        throw UnsupportedAttributeException("actuator", attribute.name());
      }
    }
    if (!type) {
      throw MissingRequiredAttributeException("actuator", "type");
    }
    auto element = kinematics::createActuator(static_cast<KemoActuatorType>(*type), tag);
    // Has to happen before attach, which moves the element away. Overrides are applied only now
    // because the element cannot be built until the whole attribute loop has delivered its type
    // and tag.
    applyOverrides(overrides, element.get());
    return attach("actuator", std::move(element), parent, outputIndex);
  }

  TransformGenerator* parseLink(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    refuseChildren(node);
    std::optional<int> type;
    // Input and output fall back to right angle when absent, while type, extension and twist have
    // no default and are demanded below.
    int input = KemoLinkInputTypeRightAngle;
    int output = KemoLinkOutputTypeRightAngle;
    std::optional<double> extension, twist;
    Tag tag;
    BodyOverrides overrides;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (named(attribute, "type")) {
        type = enumValue(EnumAttribute::LinkType, "link", attribute);
      } else if (named(attribute, "input")) {
        input = enumValue(EnumAttribute::LinkInputType, "link", attribute);
      } else if (named(attribute, "output")) {
        output = enumValue(EnumAttribute::LinkOutputType, "link", attribute);
      } else if (named(attribute, "extension")) {
        extension = parseScalarAttribute(version_, "link", textOf(attribute));
      } else if (named(attribute, "twist")) {
        twist = parseScalarAttribute(version_, "link", textOf(attribute));
      } else if (!commonAttribute("link", attribute, tag, &overrides)) {
        throw UnsupportedAttributeException("link", attribute.name());
      }
    }
    // Required attributes are checked in a fixed order after the loop, so a link lacking all three
    // is reported for its type, however the file orders its attributes.
    if (!type) {
      throw MissingRequiredAttributeException("link", "type");
    }
    if (!extension) {
      throw MissingRequiredAttributeException("link", "extension");
    }
    if (!twist) {
      throw MissingRequiredAttributeException("link", "twist");
    }
    // Depends on two attributes that may come in either order, so it can be decided only after the
    // loop.
    if (version_ == FormatVersion::V1_6_0 && output == KemoLinkOutputTypeInline && *type == KemoLinkTypeLN_LM) {
      throw ParseException("link", "output", "cannot have inline output for this link type");
    }
    auto element = kinematics::createLink(static_cast<KemoLinkType>(*type),
                                                    static_cast<KemoLinkInputType>(input),
                                                    static_cast<KemoLinkOutputType>(output), tag, *extension, *twist);
    applyOverrides(overrides, element.get());
    return attach("link", std::move(element), parent, outputIndex);
  }

  Step parseBracket(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    std::optional<int> type;
    Tag tag;
    BodyOverrides overrides;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (named(attribute, "type")) {
        type = enumValue(EnumAttribute::BracketType, "bracket", attribute);
      } else if (!commonAttribute("bracket", attribute, tag, &overrides)) {
        throw UnsupportedAttributeException("bracket", attribute.name());
      }
    }
    if (!type) {
      throw MissingRequiredAttributeException("bracket", "type");
    }
    auto element = kinematics::createBracket(static_cast<KemoBracketType>(*type), tag);
    applyOverrides(overrides, element.get());
    TransformGenerator* bracket = attach("bracket", std::move(element), parent, outputIndex);

    // A bracket's children are looked at only once it hangs in the model.
    if (!since(FormatVersion::V1_3_0)) {
      refuseChildren(node);
      return {bracket, false};
    }
    bool hasOutput = false;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (std::string_view(child.name()) != "output") {
        throw UnsupportedElementException("bracket", child.name());
      }
      if (hasOutput) {
        throw UnsupportedElementException("bracket", "output", "This bracket does not support this many outputs!");
      }
      // A bracket's output is a bare container; the rot and trans that a rigid body's output
      // accepts are refused here.
      if (const pugi::xml_attribute attribute = child.first_attribute()) {
        throw UnsupportedAttributeException("bracket", attribute.name());
      }
      // Set even if the output turns out to be empty: a bracket holding a childless output adds no
      // further element, yet a sibling after that bracket is still refused.
      hasOutput = true;
      parseNested("bracket", child, bracket, 0);
    }
    return {bracket, hasOutput};
  }

  TransformGenerator* parseEndEffector(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    refuseChildren(node);
    int type = KemoEndEffectorTypeCustom;
    // The type is looked up ahead of the loop because it selects the default output frame, and
    // output_rot or output_trans may be written before it. Each of those two overwrites just its
    // own block: with output_trans alone, the rotation of the type's default frame survives.
    if (const pugi::xml_attribute first = node.attribute("type")) {
      type = enumValue(EnumAttribute::EndEffectorType, "end-effector", first);
    }
    Matrix4 outputFrame = kinematics::defaultEndEffectorOutputFrame(static_cast<KemoEndEffectorType>(type));
    Tag tag;
    BodyOverrides overrides;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (named(attribute, "type")) {
        // Read a second time on purpose: a case-mismatched type warns twice.
        type = enumValue(EnumAttribute::EndEffectorType, "end-effector", attribute);
      } else if (named(attribute, "output_rot")) {
        outputFrame.topLeftCorner<3, 3>() = parseRotationAttribute(version_, "end-effector", textOf(attribute));
      } else if (named(attribute, "output_trans")) {
        outputFrame.topRightCorner<3, 1>() = parseVector3Attribute(version_, "end-effector", textOf(attribute));
      } else if (!commonAttribute("end-effector", attribute, tag, &overrides)) {
        throw UnsupportedAttributeException("end-effector", attribute.name());
      }
    }
    auto element =
        kinematics::createEndEffector(static_cast<KemoEndEffectorType>(type), tag, outputFrame);
    applyOverrides(overrides, element.get());
    return attach("end-effector", std::move(element), parent, outputIndex);
  }

  Step parseRigidBody(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    const char* const kName = "rigid-body";
    bool hasOutputs = false;
    if (!since(FormatVersion::V1_3_0)) {
      refuseChildren(node);
    } else {
      // The first of three passes over the children. It looks at names only, because the attribute
      // loop below must already know whether outputs exist to refuse output_rot and output_trans
      // beside them.
      for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (std::string_view(child.name()) != "output") {
          throw UnsupportedElementException(kName, child.name());
        }
        hasOutputs = true;
      }
    }

    std::optional<double> mass;
    Eigen::Matrix3d comRotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d comTranslation = Eigen::Vector3d::Zero();
    Eigen::Matrix3d outputRotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d outputTranslation = Eigen::Vector3d::Zero();
    Inertia inertia{};
    std::optional<fs::path> meshPath;
    std::optional<Eigen::Matrix3d> meshRotation;
    std::optional<Eigen::Vector3d> meshTranslation;
    Tag tag;
    static constexpr std::array<std::string_view, 6> kInertiaNames = {"ixx", "iyy", "izz", "ixy", "ixz", "iyz"};
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      const AttributeText text = textOf(attribute);
      const auto inertiaEntry = std::find(kInertiaNames.begin(), kInertiaNames.end(), name);
      if (name == "mass") {
        mass = parseScalarAttribute(version_, kName, text);
      } else if (name == "com_rot") {
        comRotation = parseRotationAttribute(version_, kName, text);
      } else if (name == "com_trans") {
        comTranslation = parseVector3Attribute(version_, kName, text);
      } else if (name == "output_rot" || name == "output_trans") {
        if (name == "output_rot") {
          outputRotation = parseRotationAttribute(version_, kName, text);
        } else {
          outputTranslation = parseVector3Attribute(version_, kName, text);
        }
        // Tested after the value has been parsed, so an error raised by the value parser is
        // reported ahead of this conflict. The override parser in body_overrides.cpp does it the
        // other way round.
        if (hasOutputs) {
          throw InvalidAttributeCombinationException::exclusion(kName, std::string(name), "output element");
        }
      } else if (inertiaEntry != kInertiaNames.end() && since(FormatVersion::V1_1_0)) {
        // The position in the name table is the index to write: ixy is found at 3 and goes to
        // inertia[3]. Reordering the table would put values in the wrong entries.
        inertia[static_cast<size_t>(inertiaEntry - kInertiaNames.begin())] =
            parseScalarAttribute(version_, kName, text);
      } else if (name == "mesh_path" && since(FormatVersion::V1_3_0)) {
        meshPath = relativePath(attribute.value(), kName, "<mesh> paths must be relative.");
      } else if (name == "mesh_rot" && since(FormatVersion::V1_3_0)) {
        meshRotation = parseRotationAttribute(version_, kName, text);
      } else if (name == "mesh_trans" && since(FormatVersion::V1_3_0)) {
        meshTranslation = parseVector3Attribute(version_, kName, text);
      } else if (!commonAttribute(kName, attribute, tag, nullptr)) {
        throw UnsupportedAttributeException(kName, attribute.name());
      }
    }
    if (!mass) {
      throw MissingRequiredAttributeException(kName, "mass");
    }
    // A mesh pose means nothing without a mesh. The test waits until all attributes are read, so
    // mesh_rot may be written before mesh_path.
    if (!meshPath) {
      if (meshRotation) {
        throw InvalidAttributeCombinationException::dependency(kName, "mesh_rot", "mesh_path");
      }
      if (meshTranslation) {
        throw InvalidAttributeCombinationException::dependency(kName, "mesh_trans", "mesh_path");
      }
    }

    const Matrix4 comFrame = transformOf(comRotation, comTranslation);
    MeshInfo mesh;
    // Without a mesh_path the path stays empty and the frame is the identity, since a pose on its
    // own was refused above.
    mesh.path = meshPath ? meshPath->string() : std::string();
    mesh.catalogueMesh = false;
    mesh.frame = transformOf(meshRotation.value_or(Eigen::Matrix3d::Identity()),
                             meshTranslation.value_or(Eigen::Vector3d::Zero()));

    // Without output children the body has one output, whose frame comes from output_rot and
    // output_trans or stays the identity.
    if (!hasOutputs) {
      auto element = kinematics::createRigidBody(tag, comFrame, *mass, inertia,
                                                           transformOf(outputRotation, outputTranslation), 1, 1,
                                                           std::move(mesh));
      return {attach(kName, std::move(element), parent, outputIndex), false};
    }

    Frames outputs;
    // The second pass collects the output frames. The factory needs them all at once, so no
    // output's contents can be parsed until this loop is done and the body exists.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
      Eigen::Vector3d translation = Eigen::Vector3d::Zero();
      for (const pugi::xml_attribute& attribute : child.attributes()) {
        if (named(attribute, "rot")) {
          rotation = parseRotationAttribute(version_, kName, textOf(attribute));
        } else if (named(attribute, "trans")) {
          translation = parseVector3Attribute(version_, kName, textOf(attribute));
        } else {
          throw UnsupportedAttributeException(kName, attribute.name());
        }
      }
      // Outputs are numbered by document order, and an output without attributes adds an identity
      // frame instead of being skipped. That keeps the frames in step with the index counted in
      // the last pass.
      outputs.push_back(transformOf(rotation, translation));
    }
    const std::vector<int> interfaceTypes(outputs.size(), 1);
    auto element = kinematics::createRigidBodyWithOutputs(tag, comFrame, *mass, inertia, outputs, 1,
                                                                    interfaceTypes, std::move(mesh));
    TransformGenerator* body = attach(kName, std::move(element), parent, outputIndex);
    size_t index = 0;
    // The third pass visits the same children in the same order as the frame loop, so the index
    // matches the frame: of two outputs, the first fills index 0 and the second index 1. It must
    // follow attach, because the nested lists hang on the body.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling(), ++index) {
      parseNested(kName, child, body, index);
    }
    return {body, true};
  }

  TransformGenerator* parseJoint(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    refuseChildren(node);
    std::optional<int> type;
    bool negated = false;
    // A ratio of 1 applies when the attribute is absent; before 1.5.0 writing it is an unsupported
    // attribute.
    double gearRatio = 1.0;
    Tag tag;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (named(attribute, "axis")) {
        type = enumValue(EnumAttribute::JointAxis, "joint", attribute);
        // The sign is read from the raw text and kept apart from the joint type, so an axis
        // beginning with a minus sets negated. Reading the first character is valid for an empty
        // value too, as pugixml returns an empty string and not null.
        negated = attribute.value()[0] == '-';
      } else if (named(attribute, "gear_ratio") && since(FormatVersion::V1_5_0)) {
        gearRatio = parseScalarAttribute(version_, "joint", textOf(attribute));
      } else if (!commonAttribute("joint", attribute, tag, nullptr)) {
        throw UnsupportedAttributeException("joint", attribute.name());
      }
    }
    if (!type) {
      throw MissingRequiredAttributeException("joint", "axis");
    }
    auto element = kinematics::createJoint(static_cast<KemoJointType>(*type), tag, negated, gearRatio);
    return attach("joint", std::move(element), parent, outputIndex);
  }

  TransformGenerator* parseInclude(pugi::xml_node node, TransformGenerator* parent, size_t outputIndex) {
    refuseChildren(node);
    const char* pathText = "";
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      if (!named(attribute, "path")) {
        throw UnsupportedAttributeException("include", attribute.name());
      }
      pathText = attribute.value();
    }
    // A missing path and an empty one look the same here, and both are reported as missing.
    if (*pathText == '\0') {
      throw MissingRequiredAttributeException("include", "path");
    }
    const fs::path resolved = relativePath(pathText, "include", "<include> paths must be relative.");
    const std::string resolvedText = resolved.string();

    // Counts loads and not distinct files, and the count does not go down when an include is
    // finished. With the limit at 256, the 257th include is refused before its file is opened.
    if (context_.loads >= kMaxIncludeLoads) {
      throw ParseException("include", "path",
                           "more than " + std::to_string(kMaxIncludeLoads) + " files included by one import");
    }
    ++context_.loads;
    pugi::xml_document document;
    if (!util::loadXmlFile(resolved, document)) {
      throw CannotParseException(resolvedText);
    }
    // A file already being read on this chain would include itself forever;
    // the same file reached along two branches (a diamond) is fine.
    std::error_code error;
    // Canonical paths resolve symbolic links and dot segments, so two spellings of one file
    // compare equal in the chain. The error_code overload keeps a file system failure from
    // surfacing as a different exception type than other unreadable includes.
    const fs::path canonical = fs::canonical(resolved, error);
    if (error) {
      throw CannotParseException(resolvedText);
    }
    for (const fs::path& open : context_.includeChain) {
      if (open == canonical) {
        throw ParseException("include", "path", "include cycle: " + resolvedText + " is already being read");
      }
    }
    if (context_.includeChain.size() >= kMaxIncludeDepth) {
      throw ParseException("include", "path",
                           "includes nested deeper than " + std::to_string(kMaxIncludeDepth) + " levels");
    }

    const pugi::xml_node robot = document.child("robot");
    // The included file is read under the version it declares, not the includer's, so the two may
    // follow different grammars.
    const FormatVersion version = readFormatVersion(robot);
    context_.includeChain.push_back(canonical);
    NestingGuard nesting(context_, node.parent().name(), "include");
    // The included list starts at the place where the include stands, and its last element is
    // returned so that the includer's next sibling continues from there. Relative paths inside it
    // resolve against its own folder. The temporary parent_path() lives until the full expression
    // ends, which covers the parser's reference to it.
    TransformGenerator* last =
        parseElementList(version, resolved.parent_path(), context_, robot, parent, outputIndex);
    context_.includeChain.pop_back();
    return last;
  }

  // Base folder joined with a relative path; an absolute one is refused. So is
  // any path with a root part: on Windows "/etc/robot.xml" (current drive) and
  // "C:robot.xml" (that drive's current folder) are not absolute, yet joining
  // them would leave the base folder.
  fs::path relativePath(const char* text, const char* element, const char* refusal) const {
    const fs::path path(text);
    if (path.has_root_path()) {
      throw ParseException(element, "path", refusal);
    }
    // With a base of robots/arm, the text parts/hand.xml gives robots/arm/parts/hand.xml.
    return base_ / path;
  }

  void parseNested(const char* owner, pugi::xml_node output, TransformGenerator* element, size_t outputIndex) {
    // Held until the nested list has been read completely, so lists inside lists add up while
    // neighbouring outputs do not.
    NestingGuard nesting(context_, owner, "output");
    // The nested list's last element is discarded: a branch ends inside its output, and the
    // owner's own list does not continue from it.
    ListParser(version_, base_, context_).parse(output, element, outputIndex);
  }

  static void applyOverrides(const BodyOverrides& overrides, TransformGenerator* element) {
    // A null factory result is passed over here instead of being dereferenced. It goes on to
    // attach, where any answer other than Added becomes an exception.
    if (element != nullptr) {
      applyBodyOverrides(overrides, *element);
    }
  }

  FormatVersion version_;
  const fs::path& base_;
  ImportContext& context_;
};

}  // namespace

// Serves as the entry from outside and as the recursion step for includes, which need a parser
// with another version and folder; output lists skip it and build their ListParser directly.
TransformGenerator* parseElementList(FormatVersion version, const fs::path& baseFolder, ImportContext& context,
                                     pugi::xml_node parent, TransformGenerator* parentElement, size_t outputIndex) {
  return ListParser(version, baseFolder, context).parse(parent, parentElement, outputIndex);
}

}  // namespace kemo::kinematics::import

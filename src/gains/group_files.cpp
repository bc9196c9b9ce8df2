/*
 * Moves gains and safety parameters between module groups and files. Exports and copies first turn
 * the source group into a plain vector with one record per module, then hand it to a file writer
 * or to applyAll. Imports get the same kind of vector from a file reader, and applyAll spreads it
 * over the command group. File trouble and a size mismatch end in different status codes, so a
 * caller can tell them apart.
 */
#include "gains/group_files.h"

#include <vector>

#include "gains/count_rule.h"
#include "gains/gains_file.h"
#include "gains/safety_file.h"

namespace kemo::gains {

namespace {

// group[0] sits inside decltype and is never evaluated, so an empty group is fine and gives an
// empty vector.
template <class Record, class Collect>
auto collectAll(const GroupMessage<Record>& group, Collect collect) {
  std::vector<decltype(collect(group[0]))> values;
  values.reserve(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    values.push_back(collect(group[i]));
  }
  return values;
}

template <class Value, class Apply>
KemoStatusCode applyAll(const std::vector<Value>& values, GroupMessage<Command>& group, Apply apply) {
  const bool fits =
      applyByCountRule(values, group.size(), [&](std::size_t i, const Value& value) { apply(value, group[i]); });
  return fits ? KemoStatusSuccess : KemoStatusInvalidArgument;
}

KemoStatusCode written(bool ok) {
  return ok ? KemoStatusSuccess : KemoStatusFailure;
}

}  // namespace

KemoStatusCode copyGroupGains(GroupMessage<Command>& destination, const GroupMessage<Command>& source) {
  // The source is collected completely before the first write, so the destination may be the same
  // group.
  return applyAll(collectAll(source, gainsFromCommand), destination, applyGainsToCommand);
}

KemoStatusCode copyGroupGains(GroupMessage<Command>& destination, const GroupMessage<Info>& source) {
  return applyAll(collectAll(source, gainsFromInfo), destination, applyGainsToCommand);
}

KemoStatusCode readGroupGains(GroupMessage<Command>& group, const char* path) {
  const auto modules = readGainsFile(path);
  if (!modules) {
    return KemoStatusFailure;
  }
  return applyAll(*modules, group, applyGainsToCommand);
}

KemoStatusCode writeGroupGains(const GroupMessage<Command>& group, const char* path) {
  return written(writeGainsFile(collectAll(group, gainsFromCommand), path));
}

KemoStatusCode writeGroupGains(const GroupMessage<Info>& group, const char* path) {
  return written(writeGainsFile(collectAll(group, gainsFromInfo), path));
}

KemoStatusCode readGroupSafety(GroupMessage<Command>& group, const char* path) {
  // The reader fills the thread's error string through this reference. A later count mismatch in
  // applyAll sets no text there, so status 1 may sit beside an older message.
  const auto modules = readSafetyFile(path, safetyLastError());
  if (!modules) {
    return KemoStatusFailure;
  }
  return applyAll(*modules, group, applySafetyToCommand);
}

KemoStatusCode writeGroupSafety(const GroupMessage<Command>& group, const char* path) {
  return written(writeSafetyFile(collectAll(group, safetyFromCommand), path));
}

KemoStatusCode writeGroupSafety(const GroupMessage<Info>& group, const char* path) {
  return written(writeSafetyFile(collectAll(group, safetyFromInfo), path));
}

}  // namespace kemo::gains

/*
 * Passes the group's log calls to one GroupLogWriter and picks the record kind: replies from a log
 * start go in as info, dispatched module messages as feedback. The writer is built with the module
 * addresses up front, and open, the writes and close all act on that same object.
 */
#include "groups/physical_group_log.h"

#include "logs/group_log_writer.h"
#include "logs/log_file_path.h"

namespace kemo::groups {

namespace {

// Order matters: entry i must describe module i, since later packets name their module by that
// index alone.
std::vector<logs::LogModuleAddress> logModules(const std::vector<ModuleEndpoint>& modules) {
  std::vector<logs::LogModuleAddress> result;
  result.reserve(modules.size());
  for (const ModuleEndpoint& module : modules) result.push_back(logs::LogModuleAddress{module.ipv4, module.moduleAddress});
  return result;
}

}  // namespace

struct PhysicalGroupLog::Writer {
  explicit Writer(const std::vector<ModuleEndpoint>& modules) : log(logModules(modules)) {}
  logs::GroupLogWriter log;
};

PhysicalGroupLog::PhysicalGroupLog(const std::vector<ModuleEndpoint>& modules)
    : writer_(std::make_unique<Writer>(modules)) {}

// Defined here because unique_ptr can destroy Writer only where the type is complete.
PhysicalGroupLog::~PhysicalGroupLog() = default;

std::string PhysicalGroupLog::makePath(const char* directory, const char* fileName) {
  return logs::makeLogFilePath(directory, fileName);
}

bool PhysicalGroupLog::open(const std::string& path, size_t moduleCount) { return writer_->log.open(path, moduleCount); }

void PhysicalGroupLog::writeInfo(size_t index, const RootMessage& reply, uint64_t timestampUs) {
  writer_->log.writePacket(index, reply, timestampUs, logs::LogRecordInfo);
}

bool PhysicalGroupLog::writeUserState(const KemoLogUserState& state, uint64_t timestampUs) {
  return writer_->log.writeUserState(state, timestampUs);
}

bool PhysicalGroupLog::close() { return writer_->log.close(); }

void PhysicalGroupLog::writeFeedback(size_t moduleIndex, const RootMessage& message, uint64_t receiveTimeUs) {
  writer_->log.writePacket(moduleIndex, message, receiveTimeUs, logs::LogRecordFeedback);
}

}  // namespace kemo::groups

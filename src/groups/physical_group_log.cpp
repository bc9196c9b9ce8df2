#include "groups/physical_group_log.h"

namespace kemo::groups {

// Placeholder until the log writer lands: every log start fails.
struct PhysicalGroupLog::Writer {};

PhysicalGroupLog::PhysicalGroupLog(const std::vector<ModuleEndpoint>&) : writer_(std::make_unique<Writer>()) {}
PhysicalGroupLog::~PhysicalGroupLog() = default;
std::string PhysicalGroupLog::makePath(const char*, const char*) { return std::string(); }
bool PhysicalGroupLog::open(const std::string&, size_t) { return false; }
void PhysicalGroupLog::writeInfo(size_t, const RootMessage&, uint64_t) {}
bool PhysicalGroupLog::writeUserState(const KemoLogUserState&, uint64_t) { return false; }
bool PhysicalGroupLog::close() { return false; }
void PhysicalGroupLog::writeFeedback(size_t, const RootMessage&, uint64_t) {}

}  // namespace kemo::groups

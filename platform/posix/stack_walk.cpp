#include "platform/common/stack_walk.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kemo::platform {
namespace {

const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      base = p + 1;
    }
  }
  return base;
}

}  // namespace

int walkStack(void** addresses, int capacity) noexcept {
  const int count = backtrace(addresses, capacity);
  // Work after the call keeps it from being a tail call, which would leave
  // this frame off the stack that backtrace walks.
  return count > 0 ? count : 0;
}

std::string describeFrame(void* address) {
  char offset[32];
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    std::snprintf(offset, sizeof offset, "%p", address);
    return offset;
  }
  const char* module = baseName(info.dli_fname);
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    int status = -1;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                     std::free);
    std::snprintf(offset, sizeof offset, "+0x%zx",
                  static_cast<size_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_saddr)));
    return std::string(status == 0 && demangled ? demangled.get() : info.dli_sname) + offset + " (" + module + ")";
  }
  // Internal functions of a library have no dynamic symbol: module and offset
  // still let a developer find the line with addr2line.
  std::snprintf(offset, sizeof offset, "+0x%zx",
                static_cast<size_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
  return std::string(module) + offset;
}

}  // namespace kemo::platform

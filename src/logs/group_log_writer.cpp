#include "logs/group_log_writer.h"

#include <limits>

#include "logs/user_state_fields.h"
#include "platform/file_access.h"

namespace kemo::logs {

namespace protos = mechabrix::firmware::protos;

namespace {

// Records are a few hundred bytes; a larger stream buffer turns the many
// small appends of the feedback path into few large writes.
constexpr std::size_t kStreamBufferSize = 64 * 1024;

}  // namespace

GroupLogWriter::GroupLogWriter(const std::vector<LogModuleAddress>& modules) {
  table_.assignFromModules(modules);
}

GroupLogWriter::~GroupLogWriter() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

bool GroupLogWriter::open(const std::string& path, std::size_t moduleCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
  if (moduleCount == 0 || moduleCount != table_.size() || moduleCount > kMaxModules) {
    return false;
  }
  // A log never replaces a file that is already there.
  std::FILE* file = platform::createNewFile(path.c_str());
  if (file == nullptr) {
    return false;
  }
  if (!streamBuffer_) {
    streamBuffer_.reset(new char[kStreamBufferSize]);
  }
  std::setvbuf(file, streamBuffer_.get(), _IOFBF, kStreamBufferSize);
  file_ = file;
  writeFailed_ = false;

  // Fixed part, then the module table and its trailing zero bytes in one block.
  std::vector<uint8_t> header(kFileHeaderSize + moduleCount * (kModuleEntrySize + kModulePaddingSize), 0);
  putU32(header.data(), kFileMarker);
  putU16(header.data() + 4, 0);
  putU16(header.data() + 6, static_cast<uint32_t>(moduleCount));
  for (std::size_t i = 0; i < moduleCount; ++i) {
    const LogModuleEntry& entry = table_.entry(i);
    uint8_t* out = header.data() + kFileHeaderSize + i * kModuleEntrySize;
    putU16(out, entry.address);
    putU16(out + 2, entry.reserved);
    putU32(out + 4, entry.ipv4);
  }
  writeBytes(header.data(), header.size());
  // The header goes to the file now, not with the first full buffer: a log
  // that cannot even hold its header (a full disk) is refused here, and the
  // file it began is removed, rather than reported as started and lost.
  if (!flushLocked()) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

void GroupLogWriter::writePacket(std::size_t index, const protos::RootMessage& message, uint64_t timestampUs,
                                 LogRecordKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr || writeFailed_ || index >= table_.size()) {
    return;
  }
  const std::size_t size = message.ByteSizeLong();
  if (size > std::numeric_limits<uint32_t>::max() - kLengthPrefixSize) {
    writeFailed_ = true;  // cannot be described by the record's length field
    return;
  }
  uint8_t* payload = reserveRecord(size, true);
  message.SerializeWithCachedSizesToArray(payload);
  const LogModuleEntry& entry = table_.entry(index);
  writeRecord(true, size, entry.address, entry.reserved, entry.ipv4, timestampUs, kind);
}

bool GroupLogWriter::writeUserState(const KemoLogUserState& state, uint64_t timestampUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr || writeFailed_) {
    return false;
  }
  userState_.Clear();
  for (std::size_t k = 0; k < 9; ++k) {
    if (state.values[k] != nullptr) {
      (userState_.*kUserStateFields[k].set)(static_cast<float>(*state.values[k]));
    }
  }
  const std::size_t size = userState_.ByteSizeLong();
  uint8_t* payload = reserveRecord(size, false);
  userState_.SerializeWithCachedSizesToArray(payload);
  writeRecord(false, size, 0, 0, 0, timestampUs, LogRecordUserState);
  // The caller learns whether its record reached the file: the record goes
  // out with everything buffered before it.
  return flushLocked();
}

bool GroupLogWriter::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closeLocked();
}

bool GroupLogWriter::closeLocked() {
  if (file_ == nullptr) {
    return false;
  }
  const bool streamOk = !writeFailed_ && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;  // flushes what the buffer still holds
  file_ = nullptr;
  return streamOk && closed;
}

bool GroupLogWriter::flushLocked() {
  if (!writeFailed_ && (std::fflush(file_) != 0 || std::ferror(file_) != 0)) {
    writeFailed_ = true;
  }
  return !writeFailed_;
}

uint8_t* GroupLogWriter::reserveRecord(std::size_t payloadSize, bool prefixed) {
  const std::size_t offset = kRecordHeaderSize + (prefixed ? kLengthPrefixSize : 0);
  if (record_.size() < offset + payloadSize) {
    record_.resize(offset + payloadSize);
  }
  return record_.data() + offset;
}

void GroupLogWriter::writeRecord(bool prefixed, std::size_t payloadSize, uint32_t address, uint32_t reserved,
                                 uint32_t ipv4, uint64_t timestampUs, uint32_t marker) {
  const std::size_t length = payloadSize + (prefixed ? kLengthPrefixSize : 0);
  uint8_t* out = record_.data();
  putU32(out, marker);
  putU16(out + 4, address);
  putU16(out + 6, reserved);
  putU32(out + 8, ipv4);
  putU32(out + 12, static_cast<uint32_t>(length));
  putU64(out + 16, timestampUs);
  if (prefixed) {
    // The prefix is 16 bits wide; readers rely on the record length L, which
    // always covers the whole message.
    putU16(out + kRecordHeaderSize, static_cast<uint32_t>(payloadSize));
  }
  writeBytes(out, kRecordHeaderSize + length);
}

void GroupLogWriter::writeBytes(const uint8_t* bytes, std::size_t size) {
  // After a failed write nothing more goes in, so the file holds what was
  // written up to the failure, without a gap that later records would
  // follow.
  if (!writeFailed_ && std::fwrite(bytes, 1, size, file_) != size) {
    writeFailed_ = true;
  }
}

}  // namespace kemo::logs

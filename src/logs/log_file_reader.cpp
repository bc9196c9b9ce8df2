#include "logs/log_file_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "logs/log_format.h"
#include "logs/log_payload.h"
#include "logs/user_state_fields.h"
#include "messages/presence_bits.h"
#include "platform/file_access.h"

namespace kemo::logs {

using messages::Feedback;
using messages::GroupMessage;
using messages::Info;

std::unique_ptr<LogFileReader> LogFileReader::open(const char* path) {
  // Only a regular file has a size worth bounding every length by, and
  // opening anything else (a FIFO without writer) could wait forever.
  uint64_t size = 0;
  std::FILE* file = platform::openRegularFileForReading(path, size);
  return file == nullptr ? nullptr : open(file, size);
}

std::unique_ptr<LogFileReader> LogFileReader::open(std::FILE* file, uint64_t size) {
  if (file == nullptr) {
    return nullptr;
  }
  std::unique_ptr<LogFileReader> reader(new LogFileReader(file, size));
  if (!reader->readHeader()) {
    return nullptr;
  }
  reader->allocateModules();
  return reader;
}

LogFileReader::LogFileReader(std::FILE* file, uint64_t size) : file_(file), size_(size) {
  // The reader keeps its own block buffer; a second one in the stream would
  // only copy every byte twice.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.resize(static_cast<std::size_t>(std::min<uint64_t>(kBlockSize, std::max<uint64_t>(size, kMarkerSize))));
}

LogFileReader::~LogFileReader() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void LogFileReader::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool LogFileReader::readHeader() {
  if (!ensure(kFileHeaderSize) || getU32(cursor()) != kFileMarker) {
    return false;
  }
  const std::size_t count = getU16(cursor() + 6);
  // A table the file cannot hold is refused rather than read as zeros.
  if (count == 0 || remaining() - kFileHeaderSize < count * kModuleEntrySize) {
    return false;
  }
  consume(kFileHeaderSize);
  if (!ensure(count * kModuleEntrySize)) {
    return false;
  }
  table_.assignFromHeader(cursor(), count);
  consume(count * kModuleEntrySize);
  return true;
}

void LogFileReader::allocateModules() {
  const std::size_t count = table_.size();
  sequence_.assign(count, 0);
  feedbackTurn_.resize(count);
  std::iota(feedbackTurn_.begin(), feedbackTurn_.end(), std::size_t{0});
  infoTurn_ = feedbackTurn_;
  feedback_ = std::make_unique<ModuleRecordSet<Feedback>>(count);
  info_ = std::make_unique<ModuleRecordSet<Info>>(count);
}

bool LogFileReader::ensure(std::size_t count) {
  if (end_ - begin_ >= count) {
    return true;
  }
  if (!good() || count > remaining()) {
    return false;
  }
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < count) {
    buffer_.resize(count);  // bounded by the bytes the file still holds
  }
  while (end_ < count) {
    const std::size_t room = buffer_.size() - end_;
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(room, size_ - fetched_));
    const std::size_t got = std::fread(buffer_.data() + end_, 1, want, file_);
    fetched_ += got;
    end_ += got;
    if (got < want && end_ < count) {
      failed_ = true;  // the file shrank or the stream failed: nothing more is read
      return false;
    }
  }
  return true;
}

uint8_t LogFileReader::findMarker() {
  while (ensure(kMarkerSize)) {
    const uint8_t* begin = cursor();
    // A marker may start at any byte that has three more after it.
    const uint8_t* last = buffer_.data() + end_ - (kMarkerSize - 1);
    for (const uint8_t* p = begin; p < last; ++p) {
      p = static_cast<const uint8_t*>(std::memchr(p, kMarkerByte0, static_cast<std::size_t>(last - p)));
      if (p == nullptr) {
        break;
      }
      if (p[1] == kMarkerByte1 && p[2] == kMarkerByte2 && p[3] >= kLowestMarkerKind && p[3] <= kHighestMarkerKind) {
        consume(static_cast<std::size_t>(p - begin) + kMarkerSize);
        return p[3];
      }
    }
    // Keep the last three bytes: they may begin a marker the next block ends.
    consume(static_cast<std::size_t>(last - begin));
  }
  return 0;
}

bool LogFileReader::takeUserState(const uint8_t* payload, std::size_t length, KemoLogUserState& out) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !userState_.ParseFromArray(payload, static_cast<int>(length))) {
    return false;
  }
  for (std::size_t k = 0; k < 9; ++k) {
    const UserStateField& field = kUserStateFields[k];
    if (!(userState_.*field.has)()) {
      out.values[k] = nullptr;
    } else if (out.values[k] != nullptr) {
      *out.values[k] = static_cast<double>((userState_.*field.get)());
    }
  }
  return true;
}

std::size_t LogFileReader::copyInTurn(std::vector<std::size_t>& turn, std::size_t first) const {
  // A group that lists one module twice writes a record per copy and round,
  // all under the module's one key, and which copy answered which cannot be
  // told from the records (the same module answered both). So the copies
  // take the key's records in turn: each round of records then completes a
  // set as it did in the live group. A key listed once is its own turn.
  const std::size_t module = turn[first];
  turn[first] = table_.nextCopy(module);
  return module;
}

bool LogFileReader::next(int32_t& type, uint64_t& timestampUs, GroupMessage<Feedback>* feedback,
                         GroupMessage<Info>* info, KemoLogUserState* userState) {
  type = KemoLogEntryTypeNone;
  timestampUs = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t count = table_.size();
  if (!good() || (feedback != nullptr && feedback->size() != count) || (info != nullptr && info->size() != count) ||
      (feedback == nullptr && info == nullptr && userState == nullptr)) {
    return false;
  }
  for (;;) {
    const uint8_t kind = findMarker();
    if (kind == 0) {
      return false;
    }
    const uint32_t marker = 0x73B10000u | kind;
    if (marker != LogRecordFeedback && marker != LogRecordInfo && marker != LogRecordUserState) {
      continue;  // kinds never written: nothing of them is consumed
    }
    if (!ensure(kRecordFieldsSize)) {
      return false;  // too few bytes left for any record
    }
    const uint8_t* fields = cursor();
    const uint32_t address = getU16(fields);
    const uint32_t ipv4 = getU32(fields + 4);
    const uint32_t length = getU32(fields + 8);
    const uint64_t timestamp = getU64(fields + 12);
    if (length > remaining() - kRecordFieldsSize) {
      continue;  // a damaged or cut-off record: search on from its marker
    }
    if (!ensure(kRecordFieldsSize + length)) {
      return false;
    }
    const uint8_t* payload = cursor() + kRecordFieldsSize;
    consume(kRecordFieldsSize + length);  // the bytes stay in place until the next read

    if (marker == LogRecordUserState) {
      if (userState != nullptr && takeUserState(payload, length, *userState)) {
        type = KemoLogEntryTypeUserState;
        timestampUs = timestamp;
        return true;
      }
      continue;
    }
    const long first = table_.indexOf(ipv4, address);
    if (first < 0) {
      continue;
    }
    if (marker == LogRecordFeedback) {
      Feedback& record = feedback_->spare();
      if (!decodeFeedbackPayload(payload, length, message_, record)) {
        continue;
      }
      const std::size_t module = copyInTurn(feedbackTurn_, static_cast<std::size_t>(first));
      record.uint64_fields[KemoFeedbackUInt64ReceiveTimeUs] = timestamp;
      record.uint64_fields[KemoFeedbackUInt64SequenceNumber] = sequence_[module]++;
      messages::markPresent(record, KemoFieldKindUInt64, KemoFeedbackUInt64ReceiveTimeUs);
      messages::markPresent(record, KemoFieldKindUInt64, KemoFeedbackUInt64SequenceNumber);
      if (feedback_->commit(module) && feedback != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
          (*feedback)[i] = (*feedback_)[i];
        }
        type = KemoLogEntryTypeFeedback;
        timestampUs = timestamp;
        return true;
      }
    } else {
      if (!decodeInfoPayload(payload, length, message_, info_->spare())) {
        continue;
      }
      if (info_->commit(copyInTurn(infoTurn_, static_cast<std::size_t>(first))) && info != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
          (*info)[i] = (*info_)[i];
        }
        type = KemoLogEntryTypeInfo;
        timestampUs = timestamp;
        return true;
      }
    }
  }
}

bool LogFileReader::nextFeedback(GroupMessage<Feedback>& feedback) {
  int32_t type = KemoLogEntryTypeNone;
  uint64_t timestamp = 0;
  return next(type, timestamp, &feedback, nullptr, nullptr) && type == KemoLogEntryTypeFeedback;
}

}  // namespace kemo::logs

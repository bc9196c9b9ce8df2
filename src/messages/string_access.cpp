/*
 * Reads and writes the text of single records under two different rules. A string field has a
 * presence bit, which getString checks and setString updates together with the text, while an IO
 * label is present exactly when its map holds an entry. Found text leaves through copyStringOut in
 * both cases.
 */
#include "messages/string_access.h"

#include "messages/field_layout.h"
#include "messages/presence_bits.h"
#include "util/copy_string_out.h"

#include <string>
#include <utility>

namespace kemo::messages {

namespace {

template <class Record>
bool validStringIndex(int32_t field) {
  // Command accepts 0 to 10 and Info 0 to 16, from their string counts.
  return field >= 0 && static_cast<uint32_t>(field) < Record::kLayout.count(KemoFieldKindString);
}

template <class Record>
KemoStatusCode getStringOf(const Record& record, int32_t field, char* buffer, size_t* length) {
  // The range check must come first: isPresent adds the index to the first bit unchecked, so a bad
  // index would test a bit that belongs to something else.
  if (!validStringIndex<Record>(field) ||
      !isPresent(record, KemoFieldKindString, static_cast<uint32_t>(field))) {
    return KemoStatusValueNotSet;
  }
  if (length == nullptr) {
    return KemoStatusSuccess;
  }
  return kemo::util::copyStringOut(buffer, length, record.string_fields[field]);
}

constexpr size_t kFirstLabelPin = 1;
constexpr size_t kLastLabelPin = kIoPinsPerBank;

// Pins are 1-based and limited by their bank's size.
bool validLabelKey(int32_t bank, size_t pin) {
  // The bank tests guard the kIoSizes lookup. Pin 0 would pass here, so callers refuse it
  // beforehand.
  return bank >= 0 && static_cast<uint32_t>(bank) < kIoBankCount && pin <= kIoSizes[bank];
}

}  // namespace

KemoStatusCode getString(const Command& command, int32_t field, char* buffer, size_t* length) {
  return getStringOf(command, field, buffer, length);
}

KemoStatusCode getString(const Info& info, int32_t field, char* buffer, size_t* length) {
  return getStringOf(info, field, buffer, length);
}

void setString(Command& command, int32_t field, const char* buffer, const size_t* length) {
  if (!validStringIndex<Command>(field)) {
    return;
  }
  const auto index = static_cast<uint32_t>(field);
  std::string& text = command.string_fields[index];
  if (buffer != nullptr && length != nullptr) {
    // Length 0 with a non-null buffer stores an empty string that still counts as present;
    // embedded zero bytes are kept.
    text.assign(buffer, *length);
    markPresent(command, KemoFieldKindString, index);
  } else {
    text.clear();
    markAbsent(command, KemoFieldKindString, index);
  }
}

KemoStatusCode getIoLabel(const IoLabelMap& labels, int32_t bank, size_t pin, char* buffer, size_t* length) {
  // The pin is judged before the bank: bank 9 with pin 0 gives ArgumentOutOfRange, bank 9 with pin
  // 1 gives ValueNotSet.
  if (pin < kFirstLabelPin || pin > kLastLabelPin) {
    return KemoStatusArgumentOutOfRange;
  }
  if (!validLabelKey(bank, pin)) {
    return KemoStatusValueNotSet;
  }
  const auto it = labels.find({bank, pin});
  if (it == labels.end()) {
    return KemoStatusValueNotSet;
  }
  if (length == nullptr) {
    return KemoStatusSuccess;
  }
  return kemo::util::copyStringOut(buffer, length, it->second);
}

KemoStatusCode setIoLabel(IoLabelMap& labels, int32_t bank, size_t pin, const char* buffer, const size_t* length) {
  if (pin < kFirstLabelPin || pin > kLastLabelPin) {
    return KemoStatusArgumentOutOfRange;
  }
  if (!validLabelKey(bank, pin)) {
    return KemoStatusSuccess;
  }
  if (buffer != nullptr && length != nullptr) {
    // Build the text first so that running out of memory leaves the map as it was.
    std::string text(buffer, *length);
    labels.insert_or_assign(IoLabelKey{bank, pin}, std::move(text));
  } else {
    // Erasing a label that does not exist changes nothing and still returns success.
    labels.erase({bank, pin});
  }
  return KemoStatusSuccess;
}

}  // namespace kemo::messages

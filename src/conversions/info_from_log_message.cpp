/*
 * Rebuilds an info record from a logged message by emptying it, running the shared copyInfoSources
 * and then adding two slots of its own.
 */
#include "conversions/info_from_log_message.h"

#include <cstdint>

#include "conversions/info_from_message.h"
#include "conversions/led_color.h"
#include "messages/presence_bits.h"

namespace kemo::conversions {

using namespace kemo::messages;

bool infoFromLogMessage(const mechabrix::firmware::protos::RootMessage& message, Info& info) {
  // Must precede the copy, which only sets bits.
  clearPresence(info);
  info.io_labels.clear();
  conversions::copyInfoSources(message, info, {/*positionLimitNeedsRadians=*/false, /*takeIoLabels=*/false});
  const auto& feedback = message.feedback();
  if (feedback.has_led()) {
    info.led_fields[0] = conversions::ledWordFromWire(feedback.led());
    markPresent(info, KemoFieldKindLed, 0);
  }
  if (message.settings().has_field_1001()) {
    markPresent(info, KemoFieldKindFlag, 0);
  }
  // Asks the record, since the copy's own result would miss the two slots added here.
  return anyPresent(info);
}

}  // namespace kemo::conversions

/*
 * Copies a module's settings, hardware, firmware and network values into the slots of an info
 * record, driven by tables that pair a slot with a reader for one wire field. copyInfoSources
 * walks these tables through a single InfoFiller, which stores a value, sets its presence bit and
 * remembers that something was taken. Sub-messages are fetched without a presence test, because
 * protobuf getters return a default instance for an unset one, whose fields then read as absent.
 * Live replies and log files both take this path, with different InfoSourceRules.
 */
#include "conversions/info_from_message.h"

#include <cstddef>
#include <cstdint>

#include "conversions/angle_split.h"
#include "conversions/gain_fields.h"
#include "conversions/wire_field.h"
#include "messages/field_layout.h"
#include "messages/presence_bits.h"

namespace kemo::conversions {

using namespace kemo::messages;


namespace {

namespace protos = mechabrix::firmware::protos;
namespace settings = mechabrix::firmware::protos::settings;

// These slots index the same float_fields array that InfoFiller::gains fills, so a new row must
// stay clear of the gain blocks.
constexpr ReadRow<settings::Actuator, float> kActuatorFloats[] = {
    {39, KEMO_WIRE_READ(settings::Actuator, field_6)},
    {KemoInfoFloatVelocityLimitMin, KEMO_WIRE_READ(settings::Actuator, velocity_limit_min)},
    {KemoInfoFloatVelocityLimitMax, KEMO_WIRE_READ(settings::Actuator, velocity_limit_max)},
    {KemoInfoFloatEffortLimitMin, KEMO_WIRE_READ(settings::Actuator, effort_limit_min)},
    {KemoInfoFloatEffortLimitMax, KEMO_WIRE_READ(settings::Actuator, effort_limit_max)},
};

constexpr ReadRow<settings::UserSettings, float> kUserSettingsFloats[] = {
    {KemoInfoFloatUserSettingsFloat1, KEMO_WIRE_READ(settings::UserSettings, float_1)},
    {KemoInfoFloatUserSettingsFloat2, KEMO_WIRE_READ(settings::UserSettings, float_2)},
    {KemoInfoFloatUserSettingsFloat3, KEMO_WIRE_READ(settings::UserSettings, float_3)},
    {KemoInfoFloatUserSettingsFloat4, KEMO_WIRE_READ(settings::UserSettings, float_4)},
    {KemoInfoFloatUserSettingsFloat5, KEMO_WIRE_READ(settings::UserSettings, float_5)},
    {KemoInfoFloatUserSettingsFloat6, KEMO_WIRE_READ(settings::UserSettings, float_6)},
    {KemoInfoFloatUserSettingsFloat7, KEMO_WIRE_READ(settings::UserSettings, float_7)},
    {KemoInfoFloatUserSettingsFloat8, KEMO_WIRE_READ(settings::UserSettings, float_8)},
};

// Unsigned 32-bit fields widen with zeros.
constexpr ReadRow<protos::EthernetInfo, std::uint64_t> kNetworkValues[] = {
    {0, KEMO_WIRE_READ(protos::EthernetInfo, field_20)},
    {1, KEMO_WIRE_READ(protos::EthernetInfo, field_21)},
    {2, KEMO_WIRE_READ(protos::EthernetInfo, field_22)},
};

// Signed 32-bit fields; the readers widen them through int64, so their sign
// carries into the high bits (-1 becomes 2^64 - 1).
template <auto Has, auto Get>
bool readSignExtended(const ClassOf<Has>& message, std::uint64_t& out) {
  std::int64_t wide = 0;
  if (!readField<Has, Get>(message, wide)) {
    return false;
  }
  // Reached only after a successful read, so an absent field leaves `out` as it was.
  out = static_cast<std::uint64_t>(wide);
  return true;
}
// Continues the uint64 slots after 0 to 2 of kNetworkValues; both tables fill the same array.
constexpr ReadRow<settings::RuntimeData, std::uint64_t> kRuntimeValues[] = {
    {3, readSignExtended<&settings::RuntimeData::has_field_3, &settings::RuntimeData::field_3>},
    {4, readSignExtended<&settings::RuntimeData::has_field_4, &settings::RuntimeData::field_4>},
};

constexpr ReadRow<settings::Actuator, std::int32_t> kStrategies[] = {
    {KemoInfoEnumControlStrategy, KEMO_WIRE_READ(settings::Actuator, control_strategy)},
    {KemoInfoEnumMstopStrategy, KEMO_WIRE_READ(settings::Actuator, mstop_strategy)},
    {KemoInfoEnumPositionLimitStrategyMin, KEMO_WIRE_READ(settings::Actuator, position_limit_strategy_min)},
    {KemoInfoEnumPositionLimitStrategyMax, KEMO_WIRE_READ(settings::Actuator, position_limit_strategy_max)},
};

// Fills enum_fields like kStrategies, but from the module state, so slots have to stay distinct
// across the two tables.
constexpr ReadRow<protos::ModuleState, std::int32_t> kModuleStates[] = {
    {1, KEMO_WIRE_READ(protos::ModuleState, field_2)},
};

constexpr ReadRow<settings::Imu, std::uint8_t> kImuSwitches[] = {
    {3, KEMO_WIRE_READ(settings::Imu, field_12)},
};

// Pairs a slot with a reader that returns the field's text, or null when it is absent. In kLabels
// the slot is a pin number that goes into the label key, not an index into string_fields.
template <class Message>
struct StringRow {
  std::uint32_t slot;
  const std::string* (*read)(const Message&);
};

constexpr StringRow<settings::Name> kNameStrings[] = {
    {KemoInfoStringName, KEMO_WIRE_PRESENT(settings::Name, name)},
    {KemoInfoStringFamily, KEMO_WIRE_PRESENT(settings::Name, family)},
};
// Hardware strings take slots 2 to 6 and the firmware table goes on with 7 and 8. Slot order is
// not field order: slot 7 comes from field_2 and slot 8 from field_1.
constexpr StringRow<protos::HardwareInfo> kHardwareStrings[] = {
    {2, KEMO_WIRE_PRESENT(protos::HardwareInfo, field_1)},
    {3, KEMO_WIRE_PRESENT(protos::HardwareInfo, field_3)},
    {4, KEMO_WIRE_PRESENT(protos::HardwareInfo, field_4)},
    {5, KEMO_WIRE_PRESENT(protos::HardwareInfo, field_6)},
    {6, KEMO_WIRE_PRESENT(protos::HardwareInfo, field_7)},
};
constexpr StringRow<protos::FirmwareInfo> kFirmwareStrings[] = {
    {7, KEMO_WIRE_PRESENT(protos::FirmwareInfo, field_2)},
    {8, KEMO_WIRE_PRESENT(protos::FirmwareInfo, field_1)},
};
constexpr StringRow<settings::UserSettings> kUserSettingsBytes[] = {
    {KemoInfoStringUserSettingsBytes1, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_1)},
    {KemoInfoStringUserSettingsBytes2, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_2)},
    {KemoInfoStringUserSettingsBytes3, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_3)},
    {KemoInfoStringUserSettingsBytes4, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_4)},
    {KemoInfoStringUserSettingsBytes5, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_5)},
    {KemoInfoStringUserSettingsBytes6, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_6)},
    {KemoInfoStringUserSettingsBytes7, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_7)},
    {KemoInfoStringUserSettingsBytes8, KEMO_WIRE_PRESENT(settings::UserSettings, bytes_8)},
};

// firstFloat is the slot of the block's kp; the other twelve gains follow it in consecutive float
// slots. boolSlot receives d_on_error, which is not a float and so has no row in kPidGainReaders.
struct GainBlockRow {
  std::uint32_t firstFloat;
  std::uint32_t boolSlot;
  const settings::Pid* (*read)(const settings::Actuator&);
};
constexpr GainBlockRow kGainBlocks[] = {
    {KemoInfoFloatPositionKp, KemoInfoBoolPositionDOnError, KEMO_WIRE_PRESENT(settings::Actuator, position_gains)},
    {KemoInfoFloatVelocityKp, KemoInfoBoolVelocityDOnError, KEMO_WIRE_PRESENT(settings::Actuator, velocity_gains)},
    {KemoInfoFloatEffortKp, KemoInfoBoolEffortDOnError, KEMO_WIRE_PRESENT(settings::Actuator, effort_gains)},
};

struct LimitRow {
  std::uint32_t slot;
  const protos::HighResPosition* (*read)(const settings::Actuator&);
};
constexpr LimitRow kPositionLimits[] = {
    {KemoInfoHighResAnglePositionLimitMin, KEMO_WIRE_PRESENT(settings::Actuator, position_limit_min)},
    {KemoInfoHighResAnglePositionLimitMax, KEMO_WIRE_PRESENT(settings::Actuator, position_limit_max)},
};

using LabelBankReader = const settings::PinBankConfig* (*)(const settings::IoConfig&);
// The row index is the bank number and becomes the first half of the label key, so reordering rows
// would file labels under the wrong bank.
constexpr LabelBankReader kLabelBanks[kIoBankCount] = {
    KEMO_WIRE_PRESENT(settings::IoConfig, bank_0),
    KEMO_WIRE_PRESENT(settings::IoConfig, bank_1),
    KEMO_WIRE_PRESENT(settings::IoConfig, bank_2),
    KEMO_WIRE_PRESENT(settings::IoConfig, bank_3),
    KEMO_WIRE_PRESENT(settings::IoConfig, bank_4),
    KEMO_WIRE_PRESENT(settings::IoConfig, bank_5),
};
// Pins count from 1 while banks count from 0, so label_1 of bank_0 is stored under {0, 1}.
constexpr StringRow<settings::PinBankConfig> kLabels[kIoPinsPerBank] = {
    {1, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_1)},
    {2, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_2)},
    {3, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_3)},
    {4, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_4)},
    {5, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_5)},
    {6, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_6)},
    {7, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_7)},
    {8, KEMO_WIRE_PRESENT(settings::PinBankConfig, label_8)},
};

// Walks one table of rows, copying present values into their slots.
class InfoFiller {
 public:
  explicit InfoFiller(Info& info) : info_(info) {}

  // Stays true once any method has taken a value, so one filler can answer for all the tables
  // walked with it.
  bool tookAny() const { return tookAny_; }

  // `slots` has to be the array of info_ that belongs to `kind`: values go into the former,
  // presence bits are set under the latter, and a mismatched pair would mark a slot that was not
  // filled.
  template <class Message, class Out, std::size_t N>
  void rows(KemoFieldKind kind, Out* slots, const Message& message,
            const ReadRow<Message, Out> (&table)[N]) {
    readRows(message, slots, table, [&](std::uint32_t slot) { take(kind, slot); });
  }

  template <class Message, std::size_t N>
  void strings(const Message& message, const StringRow<Message> (&table)[N]) {
    for (const auto& row : table) {
      if (const std::string* present = row.read(message)) {
        const std::string& text = *present;
        // Copies by length, so user bytes that contain zeros arrive whole. A present but empty
        // string also counts as taken.
        info_.string_fields[row.slot].assign(text.data(), text.size());
        take(KemoFieldKindString, row.slot);
      }
    }
  }

  void gains(const settings::Actuator& actuator) {
    for (const auto& block : kGainBlocks) {
      const settings::Pid* present = block.read(actuator);
      if (present == nullptr) {
        continue;
      }
      const settings::Pid& pid = *present;
      for (std::size_t gain = 0; gain < kGainsPerBlock; ++gain) {
        // Relies on the record keeping a block's thirteen floats adjacent and in the order of
        // kPidGainReaders; max_output, at index 11, goes to firstFloat + 11.
        const auto slot = static_cast<std::uint32_t>(block.firstFloat + gain);
        // The reader is handed the slot itself, and its result decides the presence bit, so a
        // partly filled Pid marks only the gains it carries.
        if (kPidGainReaders[gain](pid, info_.float_fields[slot])) {
          take(KemoFieldKindFloat, slot);
        }
      }
      // A present false stores 0 and still sets the bit, which keeps it distinct from a missing
      // field.
      if (pid.has_d_on_error()) {
        info_.bool_fields[block.boolSlot] = pid.d_on_error() ? 1 : 0;
        take(KemoFieldKindBool, block.boolSlot);
      }
    }
  }

  void positionLimits(const settings::Actuator& actuator, bool needRadians) {
    for (const auto& limit : kPositionLimits) {
      const protos::HighResPosition* present = limit.read(actuator);
      if (present == nullptr) {
        continue;
      }
      const protos::HighResPosition& wire = *present;
      // A live limit without radians is skipped whole, so the slot keeps its earlier value and
      // bit. Without needRadians the message goes to angleFromWire even when its radians are
      // absent.
      if (needRadians && !wire.has_radians()) {
        continue;
      }
      info_.high_res_angle_fields[limit.slot] = angleFromWire(wire);
      take(KemoFieldKindHighResAngle, limit.slot);
    }
  }

  void labels(const settings::IoConfig& config) {
    for (std::uint32_t bank = 0; bank < kIoBankCount; ++bank) {
      const settings::PinBankConfig* wireBank = kLabelBanks[bank](config);
      if (wireBank == nullptr) {
        continue;
      }
      for (const auto& label : kLabels) {
        if (const std::string* text = label.read(*wireBank)) {
          // Replaces the text of a label sent again; labels this message lacks keep their entries.
          info_.io_labels[{static_cast<std::int32_t>(bank), label.slot}] = *text;
          // Set directly instead of through take, because a label is recorded by its map entry and
          // has no slot to mark.
          tookAny_ = true;
        }
      }
    }
  }

 private:
  // Keeps the presence bit and tookAny_ in step for everything stored in a slot.
  void take(KemoFieldKind kind, std::uint32_t slot) {
    markPresent(info_, kind, slot);
    tookAny_ = true;
  }

  Info& info_;
  bool tookAny_ = false;
};

}  // namespace

bool copyInfoSources(const protos::RootMessage& message, Info& info, const InfoSourceRules& rules) {
  const settings::Settings& wireSettings = message.settings();
  const settings::Actuator& actuator = wireSettings.actuator();
  const settings::UserSettings& user = wireSettings.user_settings();

  InfoFiller fill(info);
  fill.gains(actuator);
  fill.rows(KemoFieldKindFloat, info.float_fields, actuator, kActuatorFloats);
  fill.rows(KemoFieldKindFloat, info.float_fields, user, kUserSettingsFloats);
  fill.positionLimits(actuator, rules.positionLimitNeedsRadians);
  fill.rows(KemoFieldKindUInt64, info.uint64_fields, message.ethernet_info(), kNetworkValues);
  fill.rows(KemoFieldKindUInt64, info.uint64_fields, wireSettings.field_8(), kRuntimeValues);
  fill.rows(KemoFieldKindEnum, info.enum_fields, actuator, kStrategies);
  fill.rows(KemoFieldKindEnum, info.enum_fields, message.module_state(), kModuleStates);
  fill.rows(KemoFieldKindBool, info.bool_fields, wireSettings.imu(), kImuSwitches);
  fill.strings(wireSettings.name(), kNameStrings);
  fill.strings(message.hardware_info(), kHardwareStrings);
  fill.strings(message.firmware_info(), kFirmwareStrings);
  fill.strings(user, kUserSettingsBytes);
  // This rule drops a whole source, while the position limit rule is applied to each limit
  // separately.
  if (rules.takeIoLabels) {
    fill.labels(wireSettings.io_config());
  }
  // Tells what this call took, not what the record holds: a message without any known value gives
  // false even if `info` still has earlier ones.
  return fill.tookAny();
}


bool infoFromMessage(const mechabrix::firmware::protos::RootMessage& message, Info* info) {
  if (info == nullptr) {
    return false;
  }
  // No clearing beforehand, unlike infoFromLogMessage, so that several replies can build up one
  // record.
  return conversions::copyInfoSources(message, *info, {/*positionLimitNeedsRadians=*/true, /*takeIoLabels=*/true});
}

}  // namespace kemo::conversions

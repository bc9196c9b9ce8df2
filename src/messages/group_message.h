#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "messages/presence_bits.h"

namespace kemo::messages {

// The records of one group, module i at position i. The length is fixed at
// creation and the storage never moves, so record addresses and the
// references clients take from them stay valid for the container's lifetime.
template <class T>
class GroupMessage {
 public:
  explicit GroupMessage(std::size_t count) : records_(count) {}

  // Null when `count` records cannot be allocated.
  static std::unique_ptr<GroupMessage> create(std::size_t count) noexcept {
    try {
      return std::make_unique<GroupMessage>(count);
    } catch (const std::bad_alloc&) {
      return nullptr;
    } catch (const std::length_error&) {
      return nullptr;
    }
  }

  std::size_t size() const noexcept { return records_.size(); }
  T& operator[](std::size_t index) { return records_[index]; }
  const T& operator[](std::size_t index) const { return records_[index]; }
  T* data() { return records_.data(); }
  const T* data() const { return records_.data(); }

  // Marks every slot of every record absent. Values (strings included) stay
  // behind the clear bits; labels, having no presence bit, are removed.
  void clear() noexcept {
    for (T& record : records_) {
      clearPresence(record);
      if constexpr (kHasLabels) {
        record.io_labels.clear();
      }
    }
  }

  // Record-by-record copy from a container of the same size; false (nothing
  // copied) when the sizes differ. Copying onto itself changes nothing.
  bool copyFrom(const GroupMessage& source) {
    if (source.size() != size()) {
      return false;
    }
    if (&source != this) {
      for (std::size_t i = 0; i < records_.size(); ++i) {
        records_[i] = source.records_[i];
      }
    }
    return true;
  }

 private:
  template <class R, class = void>
  struct HasLabels : std::false_type {};
  template <class R>
  struct HasLabels<R, std::void_t<decltype(std::declval<R&>().io_labels)>> : std::true_type {};
  static constexpr bool kHasLabels = HasLabels<T>::value;

  std::vector<T> records_;
};

}  // namespace kemo::messages

#include "groups/feedback_synchronizer.h"

#include <algorithm>
#include <utility>

namespace kemo::groups {

GroupFeedbackSynchronizer::GroupFeedbackSynchronizer(size_t moduleCount)
    : slots_(moduleCount), received_(moduleCount, false) {}

void GroupFeedbackSynchronizer::onModuleFeedback(size_t moduleIndex, const Feedback& record) {
  if (moduleIndex >= slots_.size()) {
    return;
  }
  slots_[moduleIndex] = record;
  if (!received_[moduleIndex]) {
    received_[moduleIndex] = true;
    ++receivedCount_;
  }
  if (receivedCount_ < slots_.size()) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (callback_) {
    callback_(slots_);
  }
  std::fill(received_.begin(), received_.end(), false);
  receivedCount_ = 0;
}

void GroupFeedbackSynchronizer::setCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

}  // namespace kemo::groups

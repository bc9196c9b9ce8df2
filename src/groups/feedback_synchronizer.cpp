#include "groups/feedback_synchronizer.h"

#include <utility>

namespace kemo::groups {

GroupFeedbackSynchronizer::GroupFeedbackSynchronizer(size_t moduleCount)
    : slots_(moduleCount), received_(moduleCount) {}

void GroupFeedbackSynchronizer::onModuleFeedback(size_t moduleIndex, const Feedback& record) {
  if (moduleIndex >= slots_.size()) {
    return;
  }
  slots_[moduleIndex] = record;
  // A completed set starts the next one whether or not a callback takes it.
  if (!received_.markReported(moduleIndex)) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (callback_) {
    callback_(slots_);
  }
}

void GroupFeedbackSynchronizer::setCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

}  // namespace kemo::groups

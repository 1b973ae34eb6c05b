#include "velmora/framework/ui_events.h"

#include <deque>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> events;
};

Queue& queue() {
  static Queue q;
  return q;
}

}  // namespace

void PostUiEvent(std::function<void()> event) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.events.push_back(std::move(event));
}

size_t DispatchUiEvents() {
  std::deque<std::function<void()>> pending;
  {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    pending.swap(q.events);
  }
  // Handlers run outside the lock: they may post again or call DoEvents themselves.
  for (auto& event : pending) event();
  return pending.size();
}

}  // namespace velmora

#pragma once
// Events of host components that work on other threads, delivered on the UI thread.
//
// Scripts run on one thread and learn about background work only while they yield
// (DoEvents): the fast XIC server posts its progress here from its worker thread,
// and every Ui implementation's DoEvents() dispatches what is pending. So a script's
// event handler never runs concurrently with the script itself.

#include <cstddef>
#include <functional>

namespace velmora {

// Queues `event` for the UI thread. Safe from any thread.
void PostUiEvent(std::function<void()> event);

// Runs the events queued so far, in posting order, on the calling thread; events
// posted meanwhile wait for the next call. Returns how many ran. Every Ui's
// DoEvents() calls it.
size_t DispatchUiEvents();

}  // namespace velmora

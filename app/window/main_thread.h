#pragma once
// WebKit and GTK may be touched only from the main thread, while command
// answers and events come from runtime workers. Everything they hand to the
// page goes through here.

#include <functional>

namespace movri {

// Queues task on the GTK main loop; callable from any thread. The task runs
// later, never inside this call, even when called from the main thread.
void run_on_main_thread(std::function<void()> task);

}  // namespace movri

#pragma once
// Events for the page: the window's EventSink. emit() may be called from any
// thread; delivery happens on the main thread, and only for events the page
// listens to (the page says so through the bridge's listen and unlisten).

#include "app/commands/event_sink.h"
#include "app/window/bridge_script.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

namespace movri {

class PageEvents : public EventSink {
 public:
  explicit PageEvents(BridgeKeys keys);

  // Main thread, before the main loop runs. A newly loaded document starts
  // with no listeners.
  void attach(WebKitWebView* view);

  void emit(std::string_view event, const Json& payload) override;

  // Main thread only.
  std::uint64_t listen(std::string event);
  void unlisten(std::uint64_t listener);

 private:
  void deliver(const std::string& event, const Json& payload);
  bool anyone_listens(const std::string& event) const;

  const BridgeKeys keys_;
  WebKitWebView* view_ = nullptr;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::string> listeners_;  // id -> event name
};

}  // namespace movri

#pragma once
// Where named events go: the window's page, or the headless host's output.
// emit() may be called from any thread and must not block for long.

#include "base/json.h"

#include <string_view>

namespace movri {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Whether anyone takes the events now. A sink nobody reads (the service
  // without clients) says no, and a large event is then not built at all.
  virtual bool listened() { return true; }
};

}  // namespace movri

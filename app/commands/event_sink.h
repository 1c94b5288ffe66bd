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
};

}  // namespace movri

/*
 * Tracks which events the page listens to and evaluates a delivery script for those. emit only
 * queues, so listeners_ and the view are used on the main thread alone and need no lock. Queued
 * tasks and the load signal hold a plain this, so the object must outlive both.
 */
#include "app/window/page_events.h"

#include "app/window/app_origin.h"
#include "app/window/main_thread.h"

#include <algorithm>

namespace movri {

PageEvents::PageEvents(BridgeKeys keys) : keys_(std::move(keys)) {}

void PageEvents::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer self) {
                     // The old document's handlers are gone with it.
                     if (load == WEBKIT_LOAD_COMMITTED) static_cast<PageEvents*>(self)->listeners_.clear();
                   }),
                   this);
}

void PageEvents::emit(std::string_view event, const Json& payload) {
  // The name is copied because the caller's view may be gone by the time the task runs.
  run_on_main_thread([this, event = std::string(event), payload] { deliver(event, payload); });
}

std::uint64_t PageEvents::listen(std::string event) {
  // Ids keep counting across page loads, so a late unlisten from an old document cannot remove a
  // new document's listener.
  auto id = next_listener_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

void PageEvents::unlisten(std::uint64_t listener) { listeners_.erase(listener); }

bool PageEvents::anyone_listens(const std::string& event) const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const auto& listener) { return listener.second == event; });
}

void PageEvents::deliver(const std::string& event, const Json& payload) {
  if (view_ == nullptr || !anyone_listens(event)) return;
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_app_uri(uri)) return;
  auto script = event_delivery_script(keys_, event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace movri

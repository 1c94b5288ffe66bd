#pragma once
// The native end of window.__MOVRI_VSP__: receives the page's requests through
// a script message handler with reply, so every request carries its own
// answer channel and several may be in flight at once. Only the application's
// own page is served.

#include "app/service_link/pair_home.h"
#include "app/window/bridge_protocol.h"
#include "app/window/page_events.h"

#include <webkit2/webkit2.h>

namespace movri {

class CommandBridge {
 public:
  CommandBridge(PairHome& commands, PageEvents& events, WebKitWebView* view, GtkWindow* window);

  // Registers the message handler and injects the page-side script, which
  // runs in the top frame before any of the page's own scripts.
  void install(WebKitUserContentManager* content, const BridgeKeys& keys);

 private:
  class PendingAnswer;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void serve(const BridgeRequest& request, std::shared_ptr<PendingAnswer> answer);
  void invoke(const BridgeRequest& request, std::shared_ptr<PendingAnswer> answer);

  PairHome& commands_;  // where each command goes: the window or the service
  PageEvents& events_;
  WebKitWebView* view_;
  GtkWindow* window_;
};

}  // namespace movri

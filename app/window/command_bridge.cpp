/*
 * Carries one page request from WebKit's message signal to a command and its answer back to the
 * page. install must run before a request can arrive; from then on on_message checks the sender's
 * address, parses the JSON and passes the request to serve, which answers the shell's own
 * operations at once and sends commands through invoke. Each request owns a shared PendingAnswer,
 * which travels with it and lets only the first answer through. Command results may come from
 * another thread, so they are queued back to the main loop before they touch that object.
 */
#include "app/window/command_bridge.h"

#include "base/json_text.h"

#include "app/config.h"
#include "app/window/app_origin.h"
#include "app/window/main_thread.h"

#include <exception>
#include <memory>

namespace movri {

// One request's way back to the page. Created, answered and released on the
// main thread only: WebKit objects must not be touched elsewhere.
class CommandBridge::PendingAnswer {
 public:
  // Takes a reference of its own on both objects, because a command may answer long after the
  // signal handler has returned.
  PendingAnswer(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~PendingAnswer() {
    // Without this, a request whose last holder lets go unanswered would leave the page waiting
    // forever.
    if (!answered_) send(bridge_answer(fail("the request was dropped without an answer")));
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  void send(const Json& answer) {
    if (answered_) return;
    answered_ = true;
    // The replace handler turns invalid UTF-8 into replacement characters; the default one would
    // throw, here possibly out of the destructor.
    auto text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "the answer could not be handed to the page");
      return;
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

CommandBridge::CommandBridge(PairHome& commands, PageEvents& events, WebKitWebView* view, GtkWindow* window)
    : commands_(commands), events_(events), view_(view), window_(window) {}

void CommandBridge::install(WebKitUserContentManager* content, const BridgeKeys& keys) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler_name, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + bridge_handler_name;
  // The signal keeps a bare pointer to this bridge, so the bridge must outlive the connection.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);

  // Only into the application's own page: the event token never reaches another.
  auto source = bridge_user_script(keys);
  const std::string app_pages = std::string(app_scheme) + "://app/*";
  const gchar* allow_list[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* self = static_cast<CommandBridge*>(data);
  auto answer = std::make_shared<PendingAnswer>(reply, jsc_value_get_context(message));

  // The view only ever shows the application's page; should anything else
  // ever be in it, it gets nothing from the native side.
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (uri == nullptr || !is_app_uri(uri)) {
    answer->send(bridge_answer(fail("only the Movri VSP page may use the application bridge")));
    return TRUE;
  }

  // The conversion can yield null for a value JSON cannot express; an empty text is then parsed in
  // its place.
  char* text = jsc_value_to_json(message, 0);
  auto read = read_json(text ? text : "");
  g_free(text);
  if (!read) {
    answer->send(bridge_answer(fail("the request is not valid JSON: " + read.error())));
    return TRUE;
  }
  Json parsed = std::move(*read);
  auto request = parse_bridge_request(parsed);
  if (!request) {
    answer->send(bridge_answer(fail(request.error())));
    return TRUE;
  }
  self->serve(*request, std::move(answer));
  return TRUE;
}

void CommandBridge::serve(const BridgeRequest& request, std::shared_ptr<PendingAnswer> answer) {
  switch (request.op) {
    case BridgeOp::invoke: return invoke(request, std::move(answer));
    case BridgeOp::version: return answer->send(bridge_answer(Json(config::version)));
    // The page gets back the listener's number, which it must pass to unlisten later.
    case BridgeOp::listen: return answer->send(bridge_answer(Json(events_.listen(request.event))));
    case BridgeOp::unlisten:
      events_.unlisten(request.listener);
      return answer->send(bridge_answer(Json(nullptr)));
    case BridgeOp::close:
      answer->send(bridge_answer(Json(nullptr)));
      // Queued rather than called here, so the window closes only after this handler has returned
      // with the answer already given.
      run_on_main_thread([window = window_] { gtk_window_close(window); });
      return;
  }
}

void CommandBridge::invoke(const BridgeRequest& request, std::shared_ptr<PendingAnswer> answer) {
  // The reply may run on a runtime worker: it hands its only reference to
  // the answer over to the main thread rather than releasing it there.
  Reply reply = [pending = answer](CommandResult result) mutable {
    // The first call moves pending out and leaves it null, so a second call does nothing.
    if (!pending) return;
    run_on_main_thread([pending = std::move(pending), json = bridge_answer(result)] { pending->send(json); });
  };
  try {
    if (!commands_.dispatch(request.command, request.args, std::move(reply)))
      answer->send(bridge_answer(fail(command_not_found_text(request.command))));
  } catch (const std::exception& error) {
    // If the command had already replied before throwing, that reply is still queued and finds the
    // request answered: the page sees this error.
    answer->send(bridge_answer(fail("command " + request.command + " failed: " + error.what())));
  }
}

}  // namespace movri

/*
 * Lets a WebDriver session drive the application's existing window. The caller asks
 * automation_requested first; allow_automation then turns the feature on for the web context and
 * waits for a session to start. The first session is told the product's name and version, and is
 * handed the existing view when it asks for a new one.
 */
#include "app/window/automation.h"

#include "app/config.h"

#include <cstdlib>
#include <string_view>

namespace movri {

bool automation_requested() {
  const char* value = std::getenv("MOVRI_VSP_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

namespace {

// Made by allow_automation for on_started, and deleted together with that signal connection. view
// is borrowed, so it must outlive any session that may ask for it.
struct Automation {
  WebKitWebView* view;
  bool session_started = false;
};

WebKitWebView* offer_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* automation = static_cast<Automation*>(data);
  // One session only: a second driver would fight the first over the one
  // window. Without a view to drive, its session never gets going.
  if (automation->session_started) return;
  automation->session_started = true;

  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::product_name);
  webkit_application_info_set_version(info, config::version_major, config::version_minor, config::version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);

  g_signal_connect(session, "create-web-view", G_CALLBACK(offer_view), automation->view);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_started), new Automation{view},
      [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace movri

// movri-vsp: the desktop application. One window showing the embedded
// interface, which reaches the native core through window.__MOVRI_VSP__.

#include "app/application.h"
#include "app/config.h"
#include "app/open_file_limit.h"
#include "app/service_link/pair_home.h"
#include "app/service_link/service_address.h"
#include "app/window/app_origin.h"
#include "app/window/automation.h"
#include "app/window/command_bridge.h"
#include "app/window/help.h"
#include "app/window/main_window.h"
#include "app/window/navigation_guard.h"
#include "app/window/page_events.h"
#include "app/window/web_context.h"
#include "app/window/web_view.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// GTK says "Cannot open display: " and nothing more when no display is set.
std::string startup_failure(const GError* error) {
  std::string reason = error != nullptr ? error->message : "GTK could not start";
  if (reason.ends_with(": ")) reason += "no display is set";
  return reason;
}

// The session ending (SIGHUP, SIGTERM) or Ctrl+C in a terminal closes the
// window as the user would, so the pairs' links go with it.
gboolean quit_on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace movri;
  if (auto status = answer_program_options(argc, argv, window_help)) return *status;
  raise_open_file_limit();

  // GTK takes no command-line options on the application's behalf: only the
  // program name is passed on.
  char program[] = "movri-vsp";
  char* gtk_args[] = {argc > 0 ? argv[0] : program, nullptr};
  int gtk_argc = 1;
  char** gtk_argv = gtk_args;
  GError* error = nullptr;
  if (!gtk_init_with_args(&gtk_argc, &gtk_argv, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "failed to run Movri VSP: %s\n", startup_failure(error).c_str());
    return 1;
  }
  g_set_application_name(config::product_name);

  // Everything below lives until the process ends; none of it is destroyed.
  const BridgeKeys keys = make_bridge_keys();
  auto* events = new PageEvents(keys);
  // The pairs live in the user's service when one runs; the window's own
  // Application holds them otherwise (its "vsp:" events pass PairHome).
  auto home = std::make_shared<PairHome>(*events, service_socket_path());
  auto* application = new Application(*home);
  home->use_local(application->runtime(), application->dispatcher(), application->manager());
  home->start();

  const bool automated = automation_requested();
  WebKitWebContext* context = create_web_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = create_web_view(context, content, automated);
  guard_navigation(view);
  events->attach(view);
  if (automated) allow_automation(context, view);

  GtkWindow* window = create_main_window(view);
  auto* bridge = new CommandBridge(*home, *events, view, window);
  bridge->install(content, keys);
  webkit_web_view_load_uri(view, app_page_uri);
  application->start();
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) g_unix_signal_add(signal, quit_on_signal, nullptr);

  gtk_main();

  // The window's own pairs end with it: their links are removed (only ours,
  // see core/pty/link_claim.h), so none is left to lead to a stranger's
  // terminal. The service's pairs stay.
  application->close_all_pairs();
  exit_now(0);
}

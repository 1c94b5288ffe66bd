/*
 * Answers WebKit's policy question for each navigation: may_navigate_to settles ordinary ones, new
 * windows are refused, and other decisions go back to the engine.
 */
#include "app/window/navigation_guard.h"

#include "app/window/app_origin.h"

namespace movri {

namespace {

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && may_navigate_to(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      // TRUE tells WebKit the decision has been made here; without it the default handler would
      // run as well. A missing address is refused like a foreign one.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: the engine's own handling
  }
}

}  // namespace

void guard_navigation(WebKitWebView* view) { g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr); }

}  // namespace movri

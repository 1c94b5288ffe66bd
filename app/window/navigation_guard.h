#pragma once
// Keeps the web view on the application's own origin: navigations elsewhere,
// by link, script or frame, are refused, and no new window is ever opened.
// External addresses are opened with the update_open command instead.

#include <webkit2/webkit2.h>

namespace movri {

void guard_navigation(WebKitWebView* view);

}  // namespace movri

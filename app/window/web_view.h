#pragma once
// The one web view, showing the application's page.

#include <webkit2/webkit2.h>

namespace movri {

// automated: created as controlled by automation, which an automation
// session requires of the view it drives.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automated);

}  // namespace movri

#pragma once
// Remote control of the window by WebKitWebDriver, for the end-to-end tests.
// Off unless MOVRI_VSP_AUTOMATION is "1".

#include <webkit2/webkit2.h>

namespace movri {

bool automation_requested();

// Allows one automation session and gives it the application's own view
// (created as controlled by automation) instead of a new one.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace movri

#pragma once
// The application's only window, labelled "main", holding the web view.
// Destroying it ends the main loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace movri {

GtkWindow* create_main_window(WebKitWebView* view);

}  // namespace movri

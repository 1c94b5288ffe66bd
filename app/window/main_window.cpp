#include "app/window/main_window.h"

#include "app/config.h"

namespace movri {

GtkWindow* create_main_window(WebKitWebView* view) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_role(window, config::window_label);
  gtk_window_set_title(window, config::window_title);
  gtk_window_set_default_size(window, config::window_width, config::window_height);
  GdkGeometry minimum{};
  minimum.min_width = config::window_min_width;
  minimum.min_height = config::window_min_height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The page's own window.close() and an automation driver closing the
  // window both arrive as the view's close request.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  return window;
}

}  // namespace movri

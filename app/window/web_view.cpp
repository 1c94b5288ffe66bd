#include "app/window/web_view.h"

namespace movri {

WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automated) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);  // the web inspector
  // Painted directly, not composited: without a GPU the engine composites in
  // software, and a monitor list following a fast stream then left the
  // window a few frames a second. The page is flat; painting it directly
  // costs little with a GPU too.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automated ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  return view;
}

}  // namespace movri

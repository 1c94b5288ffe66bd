/*
 * Builds the web engine's context on a data manager whose two base folders come from GLib's
 * per-user directories, then registers the application's scheme on it before any caller can create
 * a view.
 */
#include "app/window/web_context.h"

#include "app/config.h"
#include "app/window/app_scheme.h"

namespace movri {

namespace {

// g_build_filename returns memory that must go back through g_free, hence the copy.
std::string in_folder(const char* base) {
  gchar* path = g_build_filename(base, config::identifier, nullptr);
  std::string folder(path);
  g_free(path);
  return folder;
}

}  // namespace

std::string web_data_folder() { return in_folder(g_get_user_data_dir()); }

std::string web_cache_folder() { return in_folder(g_get_user_cache_dir()); }

WebKitWebContext* create_web_context() {
  auto data = web_data_folder();
  auto cache = web_cache_folder();
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
  // The context keeps its own reference to the data manager, so ours is dropped here.
  g_object_unref(storage);
  register_app_scheme(context);
  return context;
}

}  // namespace movri

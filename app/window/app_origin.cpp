#include "app/window/app_origin.h"

namespace movri {

bool is_app_uri(std::string_view uri) {
  // A prefix up to the first path slash pins scheme, host and port at once:
  // "movri-vsp://app.evil/", "movri-vsp://app@evil/" and "movri-vsp://app:1/" all differ there.
  constexpr std::string_view origin = "movri-vsp://app";
  if (!uri.starts_with(origin)) return false;
  auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

bool may_navigate_to(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace movri

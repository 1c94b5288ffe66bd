#pragma once
// Where the application's own page lives. The bridge serves no other origin
// and the web view navigates to no other origin.

#include <string_view>

namespace movri {

inline constexpr const char* app_scheme = "movri-vsp";
inline constexpr const char* app_page_uri = "movri-vsp://app/index.html";

// True for addresses of the application's own origin (movri-vsp://app/...).
bool is_app_uri(std::string_view uri);

// What a frame of the page may navigate to: its own origin, or the empty
// documents that inherit it.
bool may_navigate_to(std::string_view uri);

}  // namespace movri

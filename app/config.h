#pragma once
// The application's fixed identity and its one window. Compiled in: nothing
// here is read from a file or the environment.

namespace movri::config {

inline constexpr const char* product_name = "Movri VSP";
inline constexpr const char* version = "0.1.9";
inline constexpr int version_major = 0;
inline constexpr int version_minor = 1;
inline constexpr int version_patch = 9;
inline constexpr const char* identifier = "com.movri.vsp";

inline constexpr const char* window_label = "main";
inline constexpr const char* window_title = "Movri VSP";
inline constexpr int window_width = 1280;
inline constexpr int window_height = 800;
inline constexpr int window_min_width = 960;
inline constexpr int window_min_height = 600;

}  // namespace movri::config

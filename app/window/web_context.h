#pragma once
// The web engine's context for the application's page: its own scheme and
// per-user folders for local storage and caches, so the page's preferences
// and notes outlive the process.

#include <webkit2/webkit2.h>

#include <string>

namespace movri {

// $XDG_DATA_HOME (else ~/.local/share), then the application identifier.
std::string web_data_folder();
// $XDG_CACHE_HOME (else ~/.cache), then the application identifier.
std::string web_cache_folder();

WebKitWebContext* create_web_context();

}  // namespace movri

#pragma once
// Serves the embedded interface files at movri-vsp://app/<path>, decompressed,
// with their content types. Any other address of the scheme answers 404.

#include <webkit2/webkit2.h>

namespace movri {

void register_app_scheme(WebKitWebContext* context);

}  // namespace movri

#pragma once
// The MIME type the web view needs for an interface file. Module scripts, for
// one, are refused unless served as JavaScript.

#include <string_view>

namespace movri {

std::string_view content_type_for(std::string_view path);

}  // namespace movri

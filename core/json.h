#pragma once
// The JSON value every record, command answer and event is made of. Records
// are a wire contract with a fixed member order, so objects keep the order in
// which their members were added instead of sorting them by key.

#include <nlohmann/json.hpp>

namespace movri {

using Json = nlohmann::ordered_json;

}  // namespace movri

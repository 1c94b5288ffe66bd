#pragma once
// The JSON value every record, command answer and event is made of. Records
// are a wire contract with a fixed member order, so objects keep the order in
// which their members were added instead of sorting them by key.

#include <nlohmann/json.hpp>

#include <concepts>
#include <vector>

namespace movri {

using Json = nlohmann::ordered_json;

// A list of records as a JSON array, each element as its own to_json writes it.
template <class Record>
  requires requires(const Record& record) {
    { to_json(record) } -> std::convertible_to<Json>;
  }
Json to_json(const std::vector<Record>& records) {
  Json json = Json::array();
  for (const auto& record : records) json.push_back(to_json(record));
  return json;
}

}  // namespace movri

#pragma once
// A pair made again in another process of the user (the service), through
// its commands: the same steps PairManager::make_pair takes here, in the
// same order (made under its name, then paced, then monitored, then its
// taps under their names).

#include "base/json.h"
#include "core/pairs/pair_definition.h"

#include <string>
#include <vector>

namespace movri {

struct RemakeRequest {
  std::string command;
  Json args;
  // Whether a failure stops the steps after it: a tap that cannot be made
  // leaves the pair and its other taps to be made.
  bool stops_on_failure = true;
};

// id: the pair's id there, which its kind and name make.
std::vector<RemakeRequest> remake_requests(const std::string& id, const PairDefinition& definition);

}  // namespace movri

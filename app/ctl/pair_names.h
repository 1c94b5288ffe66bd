#pragma once
// A pair as the user names it: "demo" for the ids pty-demo and rfc2217-demo.

#include "base/json.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace movri::ctl {

// The id without its provider's prefix.
std::string pair_name(std::string_view id);

// The id of the pair that name means in a list of pairs (each an object
// with an "id": a vsp_list_pairs answer, or vsp_saved_pairs's "pairs"). A
// pair is meant by its name or by its whole id; when name is one pair's
// name and another's id ("pty-b" beside the pair b), the error names both
// and how to say each. Else "no pair named <name>".
Result<std::string> find_pair_id(const Json& pairs, std::string_view name);

// The environment variable holding one side's link: MOVRI_VSP_<NAME>_A, the
// name upper-cased and every character but a letter or digit as '_'.
std::string link_variable(std::string_view name, char side);

}  // namespace movri::ctl

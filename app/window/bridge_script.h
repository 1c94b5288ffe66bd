#pragma once
// The page side of the bridge: the script injected before the page's own
// scripts, and the script that hands an event to it.
//
// Events arrive by evaluating script in the page, so the page must own a
// function the shell can call. That function sits under a random,
// non-enumerable, non-writable property name and answers only when called
// with a random token that lives in the injected script's closure and in the
// shell. Page code neither stumbles on it (it is not enumerable and its name
// changes every run) nor can forge an event through it (it never sees the
// token: user scripts and evaluated script are not visible to the page).

#include "app/commands/command_table.h"

#include <string>
#include <string_view>

namespace movri {

// The name of the script message handler the bridge posts to.
inline constexpr const char* bridge_handler_name = "movriVsp";

struct BridgeKeys {
  std::string deliver_key;  // the property name of the event entry point
  std::string token;        // proves that a call comes from the shell
};

// Fresh, unpredictable keys for one run of the program.
BridgeKeys make_bridge_keys();

// Defines window.__MOVRI_VSP__ (invoke, listen, version, close), frozen.
std::string bridge_user_script(const BridgeKeys& keys);

// Hands one event to every handler the page registered for it.
std::string event_delivery_script(const BridgeKeys& keys, std::string_view event, const Json& payload);

}  // namespace movri

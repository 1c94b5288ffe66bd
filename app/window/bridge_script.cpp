/*
 * Builds the JavaScript that links the page to the shell. bridge_user_script fills the template
 * with one set of keys, giving a script that defines window.__MOVRI_VSP__ and a randomly named
 * function for incoming events; event_delivery_script gives a call to that function. Both must get
 * the same BridgeKeys: the name is how the call finds the function, and a token that differs makes
 * it drop the event silently.
 */
#include "app/window/bridge_script.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace movri {

namespace {

// @HANDLER@, @DELIVER_KEY@ and @TOKEN@ are filled in per run. Everything the
// bridge needs is captured at document start, before any page script runs.
constexpr std::string_view script_template = R"js((function () {
  'use strict';
  const handler = window.webkit.messageHandlers['@HANDLER@'];
  const post = handler.postMessage.bind(handler);
  const listeners = new Map(); // event name -> Map(listener id -> handler)

  function request(message) {
    let sent;
    try {
      sent = post(message);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return sent.then(function (answer) {
      if (answer && answer.ok === true) return answer.value;
      throw answer && typeof answer.error === 'string' ? answer.error : 'the shell sent no answer';
    });
  }

  function deliver(token, event, payload) {
    if (token !== '@TOKEN@') return;
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handle of Array.from(handlers.values())) {
      try {
        handle({ event: event, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function invoke(cmd, args) {
    return request({ op: 'invoke', cmd: cmd, args: args === undefined ? {} : args });
  }

  function listen(event, handle) {
    if (typeof handle !== 'function') return Promise.reject('listen needs a handler function');
    return request({ op: 'listen', event: event }).then(function (id) {
      let handlers = listeners.get(event);
      if (!handlers) {
        handlers = new Map();
        listeners.set(event, handlers);
      }
      handlers.set(id, handle);
      return function unlisten() {
        const current = listeners.get(event);
        if (!current || !current.delete(id)) return;
        if (current.size === 0) listeners.delete(event);
        request({ op: 'unlisten', id: id }).catch(function () {});
      };
    });
  }

  function version() {
    return request({ op: 'version' });
  }

  function close() {
    return request({ op: 'close' }).then(function () {});
  }

  // The page never moves or sizes the window. The engine already ignores
  // these for a window nobody automates, but obeys them for one a WebDriver
  // session controls; with them gone both behave alike.
  for (const name of ['resizeTo', 'resizeBy', 'moveTo', 'moveBy']) {
    Object.defineProperty(window, name, { value: function () {}, writable: false, configurable: false });
  }

  Object.defineProperty(window, '@DELIVER_KEY@', { value: deliver });
  Object.defineProperty(window, '__MOVRI_VSP__', {
    value: Object.freeze({ invoke: invoke, listen: listen, version: version, close: close }),
    enumerable: true,
  });
})();
)js";

// bytes must not exceed 32, the size of the buffer; the calls here ask for 16 and get 32 hex
// digits.
std::string random_hex(std::size_t bytes) {
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so only a positive count moves
  // filled on. With 16 wanted and 10 received, the next call asks for 6 at offset 10.
  while (filled < bytes) {
    auto got = getrandom(buffer.data() + filled, bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) {
    char digits[3];
    // The padding keeps a leading zero: 10 becomes 0a, so the text is exactly twice as long as
    // bytes.
    std::snprintf(digits, sizeof digits, "%02x", buffer[i]);
    hex += digits;
  }
  return hex;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search goes on behind the inserted value, so a value that contains the placeholder is not
  // replaced again without end.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

BridgeKeys make_bridge_keys() { return {"__movri_vsp_event_" + random_hex(16), random_hex(16)}; }

std::string bridge_user_script(const BridgeKeys& keys) {
  std::string script(script_template);
  // The values go in as they are, inside single-quoted JavaScript strings, so none may hold a
  // quote, a backslash or a line break. The keys from make_bridge_keys have only letters, digits
  // and underscores.
  replace_all(script, "@HANDLER@", bridge_handler_name);
  replace_all(script, "@DELIVER_KEY@", keys.deliver_key);
  replace_all(script, "@TOKEN@", keys.token);
  return script;
}

// Each value goes through literal, so a quote in an event name stays inside its string, and bytes
// that are not valid UTF-8 are replaced instead of making dump throw.
std::string event_delivery_script(const BridgeKeys& keys, std::string_view event, const Json& payload) {
  // ASCII-only JSON is also valid script source, whatever the payload holds.
  auto literal = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  return "void window[" + literal(keys.deliver_key) + "](" + literal(keys.token) + ", " +
         literal(std::string(event)) + ", " + literal(payload) + ");";
}

}  // namespace movri

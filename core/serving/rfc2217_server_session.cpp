#include "core/serving/rfc2217_server_session.h"

#include <cstring>
#include <utility>

namespace movri {

namespace {

using namespace telnet;

// COM-PORT-OPTION commands only a server answers here, without the port.
constexpr std::uint8_t signature = 0, flowcontrol_suspend = 8, flowcontrol_resume = 9, set_linestate_mask = 10,
                       set_modemstate_mask = 11;

// A subnegotiation longer than any this server understands is cut here, so a
// client that never ends one cannot make it grow without bound.
constexpr std::size_t longest_subnegotiation = 64;

constexpr std::string_view server_signature = "Movri VSP";

bool we_offer(std::uint8_t option) { return option == binary || option == suppress_go_ahead || option == echo; }
bool we_accept(std::uint8_t option) {
  return option == binary || option == suppress_go_ahead || option == com_port_option;
}

void command(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(iac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

void escaped_byte(std::string& out, std::uint8_t byte) {
  out.push_back(static_cast<char>(byte));
  if (byte == iac) out.push_back(static_cast<char>(iac));
}

void reply(std::string& out, std::uint8_t which, std::span<const std::uint8_t> value) {
  out.push_back(static_cast<char>(iac));
  out.push_back(static_cast<char>(sb));
  out.push_back(static_cast<char>(com_port_option));
  out.push_back(static_cast<char>(which + server_offset));
  for (std::uint8_t byte : value) escaped_byte(out, byte);
  out.push_back(static_cast<char>(iac));
  out.push_back(static_cast<char>(se));
}

void reply_byte(std::string& out, std::uint8_t which, std::uint8_t value) {
  reply(out, which, std::span<const std::uint8_t>(&value, 1));
}

}  // namespace

std::string Rfc2217ServerSession::greeting() {
  std::string out;
  for (std::uint8_t option : {binary, suppress_go_ahead}) {
    command(out, will, option);
    asked_ours_[option] = true;
    command(out, do_, option);
    asked_theirs_[option] = true;
  }
  return out;
}

void Rfc2217ServerSession::negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  // As on the client side: state changes only on an answer or a request that
  // changes it, and a request is answered only when it changes something.
  bool about_theirs = verb == will || verb == wont;
  bool& asked = about_theirs ? asked_theirs_[option] : asked_ours_[option];
  bool& enabled = about_theirs ? theirs_[option] : ours_[option];
  bool wanted = verb == will ? we_accept(option) : verb == do_ ? we_offer(option) : false;
  bool turns_on = verb == will || verb == do_;

  bool was_asked = std::exchange(asked, false);
  if (turns_on && !wanted) {
    command(replies, verb == will ? dont : wont, option);
    return;
  }
  if (enabled == turns_on) return;
  enabled = turns_on;
  if (was_asked) return;
  command(replies, verb == will ? do_ : verb == wont ? dont : verb == do_ ? will : wont, option);
}

std::string Rfc2217ServerSession::notify_modem(std::uint8_t delta) const {
  std::string out;
  reply_byte(out, notify_modemstate, static_cast<std::uint8_t>((lines_ | delta) & modem_mask_));
  return out;
}

std::string Rfc2217ServerSession::modem_state(std::uint8_t lines) {
  lines &= 0xf0;
  lines_ = lines;
  if (!com_port_enabled()) return {};
  std::uint8_t selected = modem_mask_ & 0xf0;
  if (told_ && ((*told_ ^ lines) & selected) == 0) return {};
  std::uint8_t delta = 0;
  if (told_) {
    std::uint8_t changed = *told_ ^ lines;
    if (changed & modem_cts) delta |= 0x01;
    if (changed & modem_dsr) delta |= 0x02;
    if ((changed & modem_ri) && !(lines & modem_ri)) delta |= 0x04;  // the trailing edge of a ring
    if (changed & modem_dcd) delta |= 0x08;
  }
  told_ = lines;
  return notify_modem(delta);
}

void Rfc2217ServerSession::subnegotiation_done(std::vector<PortRequest>& requests, std::string& replies) {
  if (sb_.size() < 2 || static_cast<std::uint8_t>(sb_[0]) != com_port_option) return;
  auto which = static_cast<std::uint8_t>(sb_[1]);
  std::span<const char> value(sb_.data() + 2, sb_.size() - 2);
  auto first = [&]() -> std::uint8_t { return value.empty() ? 0 : static_cast<std::uint8_t>(value[0]); };
  switch (which) {
    case signature: {
      // Asked (no text) or told the client's own: answer ours either way.
      std::string text(server_signature);
      reply(replies, signature,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      return;
    }
    case set_baudrate: {
      if (value.size() < 4) return;
      std::uint32_t rate = 0;
      for (int i = 0; i < 4; ++i) rate = (rate << 8) | static_cast<std::uint8_t>(value[i]);
      requests.push_back({set_baudrate, rate});
      return;
    }
    case set_datasize:
    case set_parity:
    case set_stopsize:
    case set_control:
    case purge_data:
      if (value.empty()) return;
      requests.push_back({which, first()});
      return;
    case notify_modemstate:
      // The client asks for the lines as they are.
      replies += notify_modem(0);
      return;
    case flowcontrol_suspend:
    case flowcontrol_resume:
      reply(replies, which, {});
      return;
    case set_linestate_mask:
      line_mask_ = first();
      reply_byte(replies, which, line_mask_);
      return;
    case set_modemstate_mask:
      modem_mask_ = first();
      reply_byte(replies, which, modem_mask_);
      return;
    default:
      return;  // nothing this server knows: no answer, as for an unknown option
  }
}

void Rfc2217ServerSession::decode(std::span<const char> input, std::string& data, std::vector<PortRequest>& requests,
                            std::string& replies) {
  for (std::size_t at = 0; at < input.size(); ++at) {
    if (state_ == State::data && theirs_[binary]) {
      // Plain data runs to the next IAC: taken whole.
      const char* start = input.data() + at;
      const void* found = std::memchr(start, iac, input.size() - at);
      std::size_t run = found ? static_cast<const char*>(found) - start : input.size() - at;
      data.append(start, run);
      if (run > 0) after_cr_ = start[run - 1] == '\r';
      at += run;
      if (at == input.size()) break;
    }
    char c = input[at];
    auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::data:
        if (byte == iac) {
          state_ = State::iac;
        } else {
          bool padding = after_cr_ && byte == 0 && !theirs_[binary];
          if (!padding) data.push_back(c);
          after_cr_ = byte == '\r';
        }
        break;
      case State::iac:
        if (byte == iac) {
          data.push_back(c);
          after_cr_ = false;
          state_ = State::data;
        } else if (byte >= will) {
          verb_ = byte;
          state_ = State::option;
        } else if (byte == sb) {
          state_ = State::sb_option;
        } else {
          state_ = State::data;  // NOP, GA, AYT and the like carry nothing for a serial line
        }
        break;
      case State::option:
        negotiate(verb_, byte, replies);
        state_ = State::data;
        break;
      case State::sb_option:
        sb_.assign(1, c);
        state_ = State::sb_data;
        break;
      case State::sb_data:
        if (byte == iac) {
          state_ = State::sb_iac;
        } else if (sb_.size() < longest_subnegotiation) {
          sb_.push_back(c);
        }
        break;
      case State::sb_iac:
        if (byte == iac) {
          if (sb_.size() < longest_subnegotiation) sb_.push_back(c);
          state_ = State::sb_data;
        } else {
          // IAC SE ends it; any other command ends it too, malformed as it is.
          subnegotiation_done(requests, replies);
          state_ = State::data;
        }
        break;
    }
  }
}

void Rfc2217ServerSession::encode(std::span<const char> input, std::string& output) {
  const char* at = input.data();
  const char* end = at + input.size();
  while (at < end) {
    const char* found = static_cast<const char*>(std::memchr(at, iac, static_cast<std::size_t>(end - at)));
    const char* stop = found ? found + 1 : end;
    output.append(at, static_cast<std::size_t>(stop - at));
    if (found) output.push_back(static_cast<char>(iac));
    at = stop;
  }
}

std::string Rfc2217ServerSession::answer(std::uint8_t command, std::uint32_t value) {
  std::string out;
  if (command == set_baudrate) {
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    reply(out, command, bytes);
  } else {
    reply_byte(out, command, static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace movri

/*
 * Turns a client's telnet bytes into port data, port requests and replies, and the port's data and
 * modem lines into telnet bytes. decode() hands the stream to reader_, which calls back with a
 * subnegotiation; subnegotiation_done() either answers it at once or queues it as a request, whose
 * reply the caller later builds with answer(). Both kinds of reply are framed and escaped by
 * reply(). Modem state lasts across calls: lines_, told_ and the client's mask decide what
 * modem_state() sends.
 */
#include "core/serving/rfc2217_server_session.h"

#include <cstring>
#include <utility>

namespace movri {

namespace {

using namespace telnet;

// COM-PORT-OPTION commands only a server answers here, without the port.
constexpr std::uint8_t signature = 0, flowcontrol_suspend = 8, flowcontrol_resume = 9, set_linestate_mask = 10,
                       set_modemstate_mask = 11;

constexpr std::string_view server_signature = "Movri VSP";

bool we_offer(std::uint8_t option) { return option == binary || option == suppress_go_ahead || option == echo; }
// The port option is accepted from the client but is not part of greeting(), so the client has to
// bring it up; until then modem_state() sends nothing.
bool we_accept(std::uint8_t option) {
  return option == binary || option == suppress_go_ahead || option == com_port_option;
}

void escaped_byte(std::string& out, std::uint8_t byte) {
  out.push_back(static_cast<char>(byte));
  if (byte == iac) out.push_back(static_cast<char>(iac));
}

// Only the value is escaped, not the frame around it: a bare 0xff in the value would read as the
// start of the closing IAC SE. A mask of 0xff therefore goes out as two 0xff bytes.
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

Rfc2217ServerSession::Rfc2217ServerSession() : reader_(we_offer, we_accept) {}

std::string Rfc2217ServerSession::greeting() {
  std::string out;
  for (std::uint8_t option : {binary, suppress_go_ahead}) {
    reader_.ask_ours(option, out);
    reader_.ask_theirs(option, out);
  }
  return out;
}

// The high bits carry the levels, the low bits what changed. The mask covers both, so a line the
// client did not select shows neither.
std::string Rfc2217ServerSession::notify_modem(std::uint8_t delta) const {
  std::string out;
  reply_byte(out, notify_modemstate, static_cast<std::uint8_t>((lines_ | delta) & modem_mask_));
  return out;
}

std::string Rfc2217ServerSession::modem_state(std::uint8_t lines) {
  lines &= 0xf0;
  // Kept before the early returns, because a client's own question about the lines is answered
  // from lines_ even when no notification was due.
  lines_ = lines;
  if (!com_port_enabled()) return {};
  std::uint8_t selected = modem_mask_ & 0xf0;
  // Compared with the last report, not the last call: a change on unselected lines alone sends
  // nothing and leaves told_ as it was.
  if (told_ && ((*told_ ^ lines) & selected) == 0) return {};
  std::uint8_t delta = 0;
  // A first report has no change bits. Later, with 0x30 told and 0x20 now, CTS (0x10) has changed:
  // delta is 0x01 and under a full mask the byte sent is 0x21.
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

void Rfc2217ServerSession::subnegotiation_done(std::string_view sub, std::vector<PortRequest>& requests,
                                                std::string& replies) {
  if (sub.size() < 2 || static_cast<std::uint8_t>(sub[0]) != com_port_option) return;
  auto which = static_cast<std::uint8_t>(sub[1]);
  std::span<const char> value(sub.data() + 2, sub.size() - 2);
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
      // The rate comes high byte first: 00 01 c2 00 builds up as 0, 1, 450, 115200. A shorter
      // value is dropped without an answer.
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
    // told_ is not touched here, so a change not yet notified is still reported by the next
    // modem_state().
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
  reader_.decode(input, data, replies, [this, &requests](std::string_view sub, std::string& replies) {
    subnegotiation_done(sub, requests, replies);
  });
}

void Rfc2217ServerSession::encode(std::span<const char> input, std::string& output) {
  const char* at = input.data();
  const char* end = at + input.size();
  while (at < end) {
    // Each piece runs up to and including the next IAC, which is then added once more: 41 ff 42
    // becomes 41 ff ff 42. Without an IAC the rest goes out in one append.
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

#pragma once
// Reading a telnet stream (RFC 854), for either end: the data it carries,
// the option negotiation, and each subnegotiation handed whole to the
// caller, who knows what its options mean. The negotiation keeps both sides'
// option states: each changes only on an answer or a request that changes
// it, and a request is answered only when it changes something, so two ends
// never loop. Input may be split anywhere, also inside a command.

#include "core/remote/telnet_constants.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace movri {

class TelnetReader {
 public:
  using Wanted = bool (*)(std::uint8_t option);

  // offer: the options this end enables on its own side when asked (DO);
  // accept: those it lets the other side enable (WILL). Others are refused.
  TelnetReader(Wanted offer, Wanted accept) : offer_(offer), accept_(accept) {}

  // Appends to out the request to enable an option, on this end's side
  // (WILL) or the other's (DO), and remembers that an answer is awaited.
  void ask_ours(std::uint8_t option, std::string& out) {
    command(out, telnet::will, option);
    asked_ours_[option] = true;
  }
  void ask_theirs(std::uint8_t option, std::string& out) {
    command(out, telnet::do_, option);
    asked_theirs_[option] = true;
  }

  bool ours(std::uint8_t option) const { return ours_[option]; }
  bool theirs(std::uint8_t option) const { return theirs_[option]; }
  // Whether the other end has said DO or DONT about an option of this end's.
  bool answered_ours(std::uint8_t option) const { return answered_ours_[option]; }

  // Decodes input: the data is appended to data, the answers owed to
  // replies, and each subnegotiation that ends (its option first, its bytes
  // unescaped) goes to done(subnegotiation, replies) where it ends.
  template <typename Done>
  void decode(std::span<const char> input, std::string& data, std::string& replies, Done&& done);

  static void command(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out.push_back(static_cast<char>(telnet::iac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
  }

 private:
  enum class State { data, iac, option, sb_option, sb_data, sb_iac };

  // A subnegotiation longer than any either end understands is cut here, so a
  // peer that never ends one cannot make it grow without bound.
  static constexpr std::size_t longest_subnegotiation = 64;

  void negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);

  Wanted offer_;
  Wanted accept_;
  State state_ = State::data;
  std::uint8_t verb_ = 0;
  bool after_cr_ = false;  // a CR NUL from a peer not in binary mode is a plain CR
  std::string sb_;         // the current subnegotiation, option first
  std::array<bool, 256> ours_{};           // options enabled on this end's side (it WILL)
  std::array<bool, 256> theirs_{};         // options enabled on the other side (it WILL)
  std::array<bool, 256> asked_ours_{};     // WILL sent, answer awaited
  std::array<bool, 256> asked_theirs_{};   // DO sent, answer awaited
  std::array<bool, 256> answered_ours_{};  // DO or DONT heard
};

inline void TelnetReader::negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  using namespace telnet;
  bool about_theirs = verb == will || verb == wont;
  if (!about_theirs) answered_ours_[option] = true;
  bool& asked = about_theirs ? asked_theirs_[option] : asked_ours_[option];
  bool& enabled = about_theirs ? theirs_[option] : ours_[option];
  bool wanted = verb == will ? accept_(option) : verb == do_ ? offer_(option) : false;
  bool turns_on = verb == will || verb == do_;

  bool was_asked = std::exchange(asked, false);
  if (turns_on && !wanted) {
    // Refused; this end's own requests are only ever of wanted options.
    command(replies, verb == will ? dont : wont, option);
    return;
  }
  if (enabled == turns_on) return;
  enabled = turns_on;
  if (was_asked) return;  // the other end answered our request
  command(replies, verb == will ? do_ : verb == wont ? dont : verb == do_ ? will : wont, option);
}

template <typename Done>
void TelnetReader::decode(std::span<const char> input, std::string& data, std::string& replies, Done&& done) {
  using namespace telnet;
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
          state_ = State::data;  // NOP, DM, GA, AYT and the like carry nothing for a serial line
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
          state_ = State::data;
          done(std::string_view(sb_), replies);
        }
        break;
    }
  }
}

}  // namespace movri

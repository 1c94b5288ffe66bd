/*
 * Converts between bytes and base64 text by passing each group of three bytes, or four characters,
 * through one 24-bit integer. The encoder indexes the alphabet directly; the decoder uses the
 * inverse table, built at compile time, where -1 marks a character outside the alphabet.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace movri {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decoding_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

}  // namespace

// A short last group is filled with zero bits and padded. "M" is 77, so group is 77 << 16; its top
// sextets are 19 and 16, giving "TQ==".
std::string base64_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t left = bytes.size() - i;
    // Without the unsigned cast, a byte of 0x80 or more could sign-extend and spill ones over the
    // group's upper bits.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += left > 1 ? alphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? alphabet[group & 63] : '=';
  }
  return text;
}

// Empty text decodes to an empty string, which differs from nullopt.
std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr auto table = decoding_table();
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Only the last group may be padded; an equals sign elsewhere reaches the table and is refused
    // as -1.
    int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (padding == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
    std::uint32_t group = 0;
    for (int k = 0; k < 4 - padding; ++k) {
      std::int8_t value = table[static_cast<unsigned char>(text[i + k])];
      if (value < 0) return std::nullopt;
      // The first character lands in bits 18 to 23, the fourth in bits 0 to 5. "TQ==" gives 19 <<
      // 18 | 16 << 12, whose top byte is 77 again.
      group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
    }
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xff);
    if (padding < 1) bytes += static_cast<char>(group & 0xff);
  }
  return bytes;
}

}  // namespace movri

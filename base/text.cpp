/*
 * Both public functions walk their input through one strict UTF-8 decoder, which reports a code
 * point and its length or nothing. is_blank stops at the first sequence that is invalid or not
 * white space; lossy_utf8 copies valid sequences unchanged and replaces what the decoder refuses.
 */
#include "base/text.h"

#include <cstdint>
#include <optional>

namespace movri {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// One UTF-8 sequence at the start of bytes; nullopt when it is not valid
// (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<Decoded> decode_one(std::string_view bytes) {
  // bytes must not be empty, since the lead byte is read unchecked; both callers loop only while
  // input remains. The cast keeps bytes from 0x80 up from turning negative.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  // The lead byte's high bits give the length and its low bits start the code point. minimum is
  // the smallest value that needs this length, so anything below it is overlong.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above ends here.
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 BC starts as 3, then 3 << 6 | 0x3C gives 0xFC, the
    // letter ü.
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return std::nullopt;
  return Decoded{code_point, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode_one(text);
    if (!decoded || !is_white_space(decoded->code_point)) return false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    if (auto decoded = decode_one(bytes)) {
      text.append(bytes.substr(0, decoded->length));
      bytes.remove_prefix(decoded->length);
    } else {
      text.append("\xEF\xBF\xBD");  // U+FFFD, one per byte that starts no valid sequence
      // Skipping a single byte lets decoding resume at the next one, so a valid character right
      // after a bad byte survives.
      bytes.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace movri

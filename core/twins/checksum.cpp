#include "core/twins/checksum.h"

#include <cstdint>

namespace movri {

std::optional<Checksum> checksum_named(std::string_view word) {
  if (word == "crc16") return Checksum::crc16_modbus;
  if (word == "xor") return Checksum::xor_byte;
  if (word == "sum") return Checksum::sum_byte;
  return std::nullopt;
}

std::string checksum_bytes(Checksum checksum, std::string_view data) {
  switch (checksum) {
    case Checksum::crc16_modbus: {
      std::uint16_t crc = 0xffff;
      for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xa001) : crc >> 1;
      }
      return {static_cast<char>(crc & 0xff), static_cast<char>(crc >> 8)};
    }
    case Checksum::xor_byte: {
      unsigned char value = 0;
      for (unsigned char byte : data) value ^= byte;
      return std::string(1, static_cast<char>(value));
    }
    case Checksum::sum_byte: {
      unsigned char value = 0;
      for (unsigned char byte : data) value = static_cast<unsigned char>(value + byte);
      return std::string(1, static_cast<char>(value));
    }
  }
  return {};
}

}  // namespace movri

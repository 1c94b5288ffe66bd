#pragma once
// The checksums a rule may append to its answer, computed over the answer's
// bytes before them.

#include <optional>
#include <string>
#include <string_view>

namespace movri {

enum class Checksum {
  crc16_modbus,  // CRC-16/MODBUS (polynomial 0xA001 reflected, start 0xFFFF), low byte first: 2 bytes
  xor_byte,      // every byte XORed: 1 byte
  sum_byte,      // the bytes' sum modulo 256: 1 byte
};

// "crc16", "xor" or "sum"; nullopt for another word.
std::optional<Checksum> checksum_named(std::string_view word);

// The checksum's bytes for data, as they go on the line.
std::string checksum_bytes(Checksum checksum, std::string_view data);

}  // namespace movri

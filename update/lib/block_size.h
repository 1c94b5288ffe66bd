#pragma once

#include <cstddef>

namespace movri::update {

// Packages move in blocks of this size: from the network to disk, and from
// disk through SHA-256. No package is ever held whole in memory.
inline constexpr std::size_t block_size = 65536;

}  // namespace movri::update

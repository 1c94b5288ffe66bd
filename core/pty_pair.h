#pragma once
// One live PTY pair: two pseudo-terminals whose masters are joined by two copy
// tasks, and a link per side in the endpoint folder. The pair owns its slaves,
// its links and its tasks' handles; destroying it closes it.

#include "core/copy_task.h"
#include "core/records.h"
#include "core/result.h"
#include "core/unique_fd.h"
#include "core/vsp_error.h"

#include <asio/io_context.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace movri {

class PtyPair {
 public:
  PtyPair(std::string name, std::filesystem::path link_a, std::filesystem::path link_b,
          std::array<CopyTaskHandle, 2> tasks, std::shared_ptr<ByteCounter> bytes_a_to_b,
          std::shared_ptr<ByteCounter> bytes_b_to_a, UniqueFd slave_a, UniqueFd slave_b);
  // Cancels both tasks, removes both links (errors ignored), closes both
  // slaves. Returns at once: the masters close when the tasks have stopped.
  ~PtyPair();

  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& name() const { return name_; }
  // The counters as they are at this moment.
  PairRecord record() const;

 private:
  std::string name_;
  std::filesystem::path link_a_;
  std::filesystem::path link_b_;
  std::array<CopyTaskHandle, 2> tasks_;  // A to B, then B to A
  std::shared_ptr<ByteCounter> bytes_a_to_b_;
  std::shared_ptr<ByteCounter> bytes_b_to_a_;
  UniqueFd slave_a_;
  UniqueFd slave_b_;
};

// Opens both pseudo-terminals, registers the masters, makes both links and
// starts both copy tasks. Any failure undoes what was done: no descriptor,
// link or task is left behind (the endpoint folder stays).
Result<std::unique_ptr<PtyPair>, VspError> create_pty_pair(asio::io_context& io, std::string name);

}  // namespace movri

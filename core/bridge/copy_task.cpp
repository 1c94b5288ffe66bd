#include "core/bridge/copy_task.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace movri {

namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

CopyTask::CopyTask(Endpoint& source, Endpoint& destination, std::shared_ptr<ByteCounter> counter,
                   std::shared_ptr<TrafficMonitor> monitor, TrafficDirection dir)
    : source_(source), destination_(destination), counter_(std::move(counter)), monitor_(std::move(monitor)),
      dir_(dir) {}

CopyWait CopyTask::step() {
  for (int chunk = 0; chunk < chunks_per_turn; ++chunk) {
    if (holding()) return CopyWait::held;
    if (written_ == chunk_length_)
      if (auto wait = read(buffer_.size())) return *wait;
    if (holding()) return CopyWait::held;
    while (written_ < chunk_length_) {
      auto [count, error] = destination_.write(std::span<const char>(buffer_).subspan(written_, chunk_length_ - written_));
      if (auto wait = put(count, error)) return *wait;
    }
    // A source that did not fill its buffer probably has nothing more: its
    // next chunk is read through the thread's reactor, which tries the read
    // at once and waits if it finds nothing. Reading it here would cost a
    // second read whenever the source is dry, which a one-byte exchange would
    // pay at every crossing.
    bool pieces_left = cutting() != nullptr;
    if (paced_ || (!source_streams_ && outbox_.empty() && !pieces_left)) return CopyWait::data;
  }
  return CopyWait::turn;
}

void CopyTask::send(std::string bytes) {
  outbox_bytes_ += bytes.size();
  if (!bytes.empty()) outbox_.push_back(std::move(bytes));
}

ChunkFilter* CopyTask::cutting() {
  if (finishing_ && !finishing_->pending()) finishing_.reset();
  if (finishing_) return finishing_.get();
  return filter_ && filter_->pending() ? filter_.get() : nullptr;
}

bool CopyTask::holding() {
  if (!held_until_) return false;
  if (std::chrono::steady_clock::now() < *held_until_) return true;
  held_until_.reset();
  return false;
}

void CopyTask::filter_chunk() {
  chunk_length_ = std::min(buffer_.size(), filter_->pass(std::span<char>(buffer_), chunk_length_));
  if (auto hold = filter_->hold(); hold.count() > 0) held_until_ = std::chrono::steady_clock::now() + hold;
}

std::optional<CopyWait> CopyTask::read(std::size_t most) {
  most = std::min(most, buffer_.size());
  // The rest of a chunk its filter cut goes before anything else.
  if (ChunkFilter* cutter = cutting()) {
    chunk_length_ = std::min(buffer_.size(), cutter->next_piece(std::span<char>(buffer_)));
    written_ = 0;
    chunk_sent_ = false;
    chunk_monitored_ = monitor_->on();
    if (auto hold = cutter->hold(); hold.count() > 0) held_until_ = std::chrono::steady_clock::now() + hold;
    if (chunk_length_ > 0 || held_until_ || cutting()) return std::nullopt;
  }
  if (!outbox_.empty()) {
    std::string_view rest = std::string_view(outbox_.front()).substr(outbox_taken_);
    std::size_t length = std::min(most, rest.size());
    std::copy_n(rest.data(), length, buffer_.data());
    chunk_length_ = length;
    written_ = 0;
    chunk_sent_ = true;
    chunk_monitored_ = monitor_->on();
    outbox_taken_ += length;
    outbox_bytes_ -= length;
    if (outbox_taken_ == outbox_.front().size()) {
      outbox_.pop_front();
      outbox_taken_ = 0;
    }
    return std::nullopt;
  }
  auto [got, error] = source_.read(std::span<char>(buffer_).first(std::min(most, readable())));
  return took(got, error);
}

std::optional<CopyWait> CopyTask::took(ssize_t got, int error) {
  if (got > 0) {
    chunk_length_ = static_cast<std::size_t>(got);
    written_ = 0;
    chunk_sent_ = false;
    chunk_monitored_ = monitor_->on();
    source_streams_ = chunk_length_ >= full_terminal_read;
    if (source_streams_ && !paced_ && chunk_length_ < readable()) top_up();
    if (filter_) filter_chunk();
    return std::nullopt;
  }
  if (got < 0 && would_block(error)) return CopyWait::data;
  // The source side is closed or hung up for the moment; nothing announces
  // its return, so it is polled.
  if (got == 0 || error == EIO) return CopyWait::retry;
  return CopyWait::ended;
}

void CopyTask::top_up() {
  ssize_t more = source_.read(std::span<char>(buffer_).first(readable()).subspan(chunk_length_)).count;
  // Nothing more, or an error: the next read meets it again.
  if (more > 0) chunk_length_ += static_cast<std::size_t>(more);
  source_streams_ = more >= static_cast<ssize_t>(full_terminal_read);
}

std::optional<CopyWait> CopyTask::put(ssize_t count, int error) {
  if (count > 0) {
    written_ += static_cast<std::size_t>(count);
  } else if (count == 0 || would_block(error)) {
    return CopyWait::room;
  } else if (error == EIO) {
    written_ = chunk_length_;  // the destination refuses this chunk: give it up, count it
  } else if (error == ENOTCONN) {
    chunk_length_ = written_ = 0;  // the destination has nowhere to put it: dropped, not counted
    return std::nullopt;
  } else {
    chunk_length_ = written_ = 0;  // not delivered, not counted
    return CopyWait::ended;
  }
  if (written_ < chunk_length_) return std::nullopt;
  // The only writer of this counter; readers need no ordering with the data.
  counter_->fetch_add(chunk_length_, std::memory_order_relaxed);
  // Stamped now, when it crossed: under pacing, or while the destination
  // was full, that can be long after it was read. A chunk read while the
  // monitor was off stays unrecorded, however soon monitoring starts again.
  if (chunk_monitored_ && monitor_->on()) monitor_->record(dir_, std::span<const char>(buffer_).first(chunk_length_), chunk_sent_);
  return std::nullopt;
}

}  // namespace movri

#include "core/taps/tap.h"

#include "core/bridge/hangup_retry.h"
#include "core/taps/write_split.h"

#include <asio/buffer.hpp>

#include <cerrno>
#include <unistd.h>

namespace movri {

Tap::Tap(asio::io_context& io, UniqueFd master, bool read_only, std::shared_ptr<TapCounts> counts, Forward forward)
    : master_(io), unregistered_(std::move(master)), retry_(io), read_only_(read_only), counts_(std::move(counts)),
      forward_(std::move(forward)) {}

void Tap::start() {
  asio::error_code error;
  master_.assign(unregistered_.get(), error);
  if (error) return;  // the tap stays silent; its link and counts stay until it is removed
  unregistered_.release();
  read_next();
}

void Tap::close() {
  closed_ = true;
  retry_.cancel();
  asio::error_code ignored;
  master_.close(ignored);
  queue_.clear();
}

void Tap::read_next() {
  master_.async_read_some(asio::buffer(piece_.data(), piece_.size()), [self = shared_from_this()](
                                                                          asio::error_code error, std::size_t got) {
    if (self->closed_) return;
    if (error) {
      // The tap holds its own slave open, so its master hangs up only for a
      // moment, if at all: try again after a pause.
      self->retry_.expires_after(hangup_retry);
      self->retry_.async_wait([self](asio::error_code timer_error) {
        if (!timer_error && !self->closed_) self->read_next();
      });
      return;
    }
    if (self->read_only_) {
      self->counts_->discarded.fetch_add(got, std::memory_order_relaxed);
      return self->read_next();
    }
    self->piece_length_ = got;
    self->last_read_ = got;
    self->gather(true);
  });
}

void Tap::top_up() {
  while (piece_length_ < piece_.size()) {
    ssize_t got;
    do got = ::read(master_.native_handle(), piece_.data() + piece_length_, piece_.size() - piece_length_);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return;
    piece_length_ += static_cast<std::size_t>(got);
    last_read_ = static_cast<std::size_t>(got);
  }
}

void Tap::gather(bool got_more) {
  std::size_t before = piece_length_;
  top_up();
  got_more = got_more || piece_length_ > before;
  if (piece_length_ < piece_.size() && got_more) {
    retry_.expires_after(gather_wait(last_read_));
    retry_.async_wait([self = shared_from_this()](asio::error_code error) {
      if (!error && !self->closed_) self->gather(false);
    });
    return;
  }
  held_.assign(piece_.data(), piece_length_);
  piece_length_ = 0;
  forward_held();
}

// What the pair cannot take yet (its queue of sent bytes is full, or a
// device pair's device is away) waits here, and the tap reads no more
// meanwhile: its program's writes wait in its terminal, nothing is lost.
void Tap::forward_held() {
  std::size_t size = held_.size();
  if (forward_(held_) == SendOutcome::queued) {
    counts_->from_tap.fetch_add(size, std::memory_order_relaxed);
    held_.clear();
    return read_next();
  }
  retry_.expires_after(hangup_retry);
  retry_.async_wait([self = shared_from_this()](asio::error_code error) {
    if (!error && !self->closed_) self->forward_held();
  });
}

void Tap::deliver(std::span<const char> chunk) {
  if (closed_ || chunk.empty()) return;
  if (queued_ + chunk.size() > queue_bound) {
    counts_->lost.fetch_add(chunk.size(), std::memory_order_relaxed);
    return;
  }
  queue_.emplace_back(chunk.data(), chunk.size());
  queued_ += chunk.size();
  if (!writing_) write_queued();
}

void Tap::write_queued() {
  while (!queue_.empty()) {
    const std::string& front = queue_.front();
    ssize_t count;
    do count = ::write(master_.native_handle(), front.data() + front_written_, front.size() - front_written_);
    while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writing_ = true;
      master_.async_wait(asio::posix::descriptor_base::wait_write, [self = shared_from_this()](asio::error_code error) {
        if (self->closed_) return;
        self->writing_ = false;
        self->write_queued();  // after an error too: the write then tells what became of the bytes
      });
      return;
    }
    if (count <= 0) {  // the terminal refuses it (hung up): it is lost to this tap
      counts_->lost.fetch_add(front.size() - front_written_, std::memory_order_relaxed);
      count = static_cast<ssize_t>(front.size() - front_written_);
    } else {
      counts_->to_tap.fetch_add(static_cast<std::size_t>(count), std::memory_order_relaxed);
    }
    front_written_ += static_cast<std::size_t>(count);
    queued_ -= static_cast<std::size_t>(count);
    if (front_written_ == front.size()) {
      queue_.pop_front();
      front_written_ = 0;
    }
  }
}

}  // namespace movri

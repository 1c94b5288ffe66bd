#include "core/bridge/relay_direction.h"

#include "core/bridge/hangup_retry.h"
#include "core/bridge/stacked_filter.h"
#include "core/faults/fault_filter.h"
#include "core/pty/line_settings.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>

#include <algorithm>

namespace movri {

namespace {

// A destination that stays full is tried again now and then, at a pace that
// slows down to one try a second: after a hangup of its side the kernel
// never announces the room that returns with the next open.
constexpr auto first_room_retry = hangup_retry;
constexpr auto last_room_retry = std::chrono::milliseconds(1000);

int errno_of(const asio::error_code& error) { return error.category() == asio::system_category() ? error.value() : 0; }

}  // namespace

void free_relay(RelayLife& life) {
  // Taken out first: freeing the relay destroys the member.
  auto free = std::move(life.free_relay);
  free();
}

void register_anew(RelayLife& life, asio::posix::stream_descriptor& descriptor) {
  asio::error_code error;
  int fd = descriptor.release();
  descriptor.assign(fd, error);
  if (error) life.unregistered.emplace_back(fd);
}

template <typename Body>
auto RelayDirection::guarded(Body body) {
  ++life_.pending;
  return [this, body](auto... outcome) mutable {
    RelayLife& life = life_;
    --life.pending;
    if (!life.stopped) {
      body(outcome...);
    } else if (life.pending == 0) {
      free_relay(life);
    }
  };
}

void RelayDirection::set_filters() {
  if (faults_) faults_->set_next(frame_filter_);
  std::shared_ptr<ChunkFilter> sender = faults_ ? faults_ : frame_filter_;
  if (sender && tap_filter_) task_.set_filter(std::make_shared<StackedFilter>(sender, tap_filter_));
  else task_.set_filter(sender ? sender : tap_filter_);
}

void RelayDirection::run() {
  // A chunk is written at once; with pacing, the next is read by read_paced.
  if (task_.paced() && task_.unwritten().empty()) return read_paced(true);
  follow(task_.step());
}

void RelayDirection::follow(std::optional<CopyWait> wait) {
  if (!wait) return run();  // a read or write just completed: go on at once
  switch (*wait) {
    case CopyWait::data:
      return task_.paced() ? read_paced(true) : wait_for_data();
    case CopyWait::room:
      return wait_for_room();
    case CopyWait::retry:
      return retry_after(hangup_retry);
    case CopyWait::turn:
      return asio::post(source_.get_executor(), guarded([this]() { run(); }));
    case CopyWait::held:
      timer_.expires_at(task_.held_until());
      return timer_.async_wait(guarded([this](asio::error_code error) {
        if (!error) run();
      }));
    case CopyWait::ended:
      return;
  }
}

void RelayDirection::retry_after(std::chrono::milliseconds pause) {
  timer_.expires_after(pause);
  timer_.async_wait(guarded([this](asio::error_code error) {
    if (!error) run();
  }));
}

// The reactor is edge-triggered and forgets an edge that came while nothing
// was queued on the descriptor, so a wait after step() found nothing must
// look at the descriptor again. Unpaced, it goes through the reactor's own
// read, which tries once more, then performs the read when the reactor
// reports readiness. Paced, it waits for readiness only (the reactor then
// re-arms the descriptor, which reports data already there): the chunk is
// read afterwards, at the rate the line has by then.
void RelayDirection::wake() {
  if (source_plain_) return register_anew(life_, source_);
  data_wait_.emit(asio::cancellation_type::total);
}

void RelayDirection::wait_for_data() {
  if (!source_plain_) {
    // The layer reads its descriptor itself: readiness only, then its read.
    source_.async_wait(asio::posix::descriptor_base::wait_read,
                       asio::bind_cancellation_slot(data_wait_.slot(), guarded([this](asio::error_code error) {
                                                      if (error == asio::error::operation_aborted) return run();
                                                      if (task_.paced()) return read_paced(false);
                                                      follow(task_.read(CopyTask::chunk_capacity));
                                                    })));
    return;
  }
  if (task_.paced()) {
    source_.async_wait(asio::posix::descriptor_base::wait_read, guarded([this](asio::error_code error) {
      // Called off when the master was registered anew (see register_anew).
      if (error == asio::error::operation_aborted) return run();
      read_paced(false);
    }));
    return;
  }
  auto space = task_.read_space();
  source_.async_read_some(asio::buffer(space.data(), space.size()),
                          guarded([this](asio::error_code error, std::size_t got) {
                            if (error == asio::error::operation_aborted) return run();
                            if (error == asio::error::eof) return follow(task_.took(0, 0));
                            follow(task_.took(error ? -1 : static_cast<ssize_t>(got), errno_of(error)));
                          }));
}

// Asio adds writability to a master's interest set for a wait for room and
// never takes it out, and then each read at the master's far side wakes the
// thread for nothing: a one-byte round trip took four times as long. Once
// the wait is over the master is registered anew, with readability only.
// That calls off the other direction's wait for data on this master, which
// then tries its read again.
//
// A timer runs beside the write: when it fires first, the write is called
// off and step() tries directly (see first_room_retry).
void RelayDirection::wait_for_room() {
  if (!destination_plain_) return wait_for_layer_room();
  auto rest = task_.unwritten();
  destination_.async_write_some(
      asio::buffer(rest.data(), rest.size()),
      asio::bind_cancellation_slot(room_wait_.slot(), guarded([this](asio::error_code error, std::size_t count) {
                                     timer_.cancel();
                                     register_anew(life_, destination_);
                                     if (error == asio::error::operation_aborted) return run();
                                     room_retry_ = first_room_retry;
                                     follow(task_.put(error ? -1 : static_cast<ssize_t>(count), errno_of(error)));
                                   })));
  timer_.expires_after(room_retry_);
  room_retry_ = std::min(room_retry_ * 2, last_room_retry);
  timer_.async_wait(guarded([this](asio::error_code error) {
    // A timer that expired as the write completed may come back after a new wait began.
    bool this_wait = timer_.expiry() <= asio::steady_timer::clock_type::now();
    if (!error && this_wait) room_wait_.emit(asio::cancellation_type::total);
  }));
}

void RelayDirection::wait_for_layer_room() {
  waiting_room_ = true;
  timer_.expires_at(asio::steady_timer::time_point::max());
  timer_.async_wait(guarded([this](asio::error_code) {
    waiting_room_ = false;
    run();
  }));
}

void RelayDirection::room_ready() {
  if (waiting_room_) timer_.cancel();
}

// The sending side's settings are read for every paced chunk, so a change
// of rate in mid-stream takes effect with the next chunk.
std::optional<LineRate> RelayDirection::sender_rate() const {
  auto settings = read_pty_line_settings(source_.native_handle());
  if (!settings) return std::nullopt;
  return output_rate(*settings);
}

// Reads one paced chunk, its size and time taken from the rate the line has
// now. queued: the bytes were waiting while the line was busy with the
// previous chunk; otherwise they arrived on an idle line just now. A side
// with no rate (B0, or settings that cannot be read) sends its chunk unpaced.
void RelayDirection::read_paced(bool queued) {
  auto rate = sender_rate();
  auto wait = task_.read(rate ? rate->chunk_bytes(CopyTask::chunk_capacity) : CopyTask::chunk_capacity);
  if (wait == CopyWait::data) return wait_for_data();
  if (!wait && rate) return hold_until_due(*rate, queued);
  follow(wait);
}

// The chunk just read is written when the line would have carried it.
void RelayDirection::hold_until_due(const LineRate& rate, bool queued) {
  auto now = Pacer::Clock::now();
  auto due = pacer_.due(task_.unwritten().size(), rate, now, queued);
  if (due <= now) return follow(task_.step());
  timer_.expires_at(due);
  timer_.async_wait(guarded([this](asio::error_code error) {
    if (!error) follow(task_.step());
  }));
}

void RelayDirection::set_paced(bool on, Pacer::Clock::time_point now) {
  task_.set_paced(on);
  pacer_.restart(now);
}

}  // namespace movri

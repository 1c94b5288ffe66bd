#include "core/copy_task.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <tuple>
#include <unistd.h>

namespace movri {

namespace {

constexpr std::size_t chunk_capacity = 8192;
// A master reports end of file or EIO while its slave side is in a transient
// state; the data path cannot be waited on then, so it is polled at this pace.
constexpr auto retry_delay = std::chrono::milliseconds(50);
// Chunks a task may move in a row without giving its worker thread to others.
constexpr int chunks_between_yields = 16;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::error_code last_error() { return {errno, asio::system_category()}; }

bool is_eio(const asio::error_code& error) { return error == asio::error_code(EIO, asio::system_category()); }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

// Everything the task touches. The task's coroutine and cancel() both run on
// the strand, so a cancellation never races a step of the task.
struct CopyTask {
  CopyTask(asio::io_context& io, asio::posix::stream_descriptor source_end, UniqueFd destination_end,
                std::shared_ptr<ByteCounter> byte_counter)
      : strand(asio::make_strand(io)),
        source(std::move(source_end)),
        destination(std::move(destination_end)),
        destination_waiter(io),
        retry_timer(io),
        counter(std::move(byte_counter)) {}

  asio::strand<asio::io_context::executor_type> strand;
  asio::posix::stream_descriptor source;
  // The destination is owned here, except while the task waits for room in
  // it: then destination_waiter holds it, registered with the reactor.
  UniqueFd destination;
  asio::posix::stream_descriptor destination_waiter;
  asio::steady_timer retry_timer;
  std::shared_ptr<ByteCounter> counter;
  bool cancelled = false;
  std::array<char, chunk_capacity> buffer{};
};

namespace {

// Waits for room in the destination and writes what fits. The destination is
// registered with the reactor only for the wait, so that a flowing pair does
// not wake the reactor each time the far side reads.
asio::awaitable<std::tuple<asio::error_code, std::size_t>> write_when_ready(CopyTask& task,
                                                                             asio::const_buffer rest) {
  asio::error_code error;
  task.destination_waiter.assign(task.destination.get(), error);
  if (error) co_return std::tuple{error, std::size_t{0}};
  task.destination.release();
  auto [write_error, count] = co_await task.destination_waiter.async_write_some(rest, use_tuple);
  // After a cancellation the waiter has closed the destination.
  if (task.destination_waiter.is_open()) task.destination.reset(task.destination_waiter.release());
  co_return std::tuple{write_error, count};
}

// Each chunk is first tried with a plain non-blocking read(2) and write(2):
// under traffic the data is usually there and the destination has room, and
// a direct call saves a round trip through the scheduler. Only when a call
// would block does the task wait, through Asio's read or write operation,
// which performs the call itself once the reactor reports readiness. That
// keeps the edge-triggered bookkeeping in the reactor, under its lock: a
// separate async_wait followed by our own call could miss an edge arriving
// in between and stall the direction.
asio::awaitable<void> copy_loop(std::shared_ptr<CopyTask> task) {
  int chunks_since_wait = 0;
  for (;;) {
    std::size_t chunk_length = 0;
    asio::error_code read_error;
    ssize_t got = ::read(task->source.native_handle(), task->buffer.data(), task->buffer.size());
    if (got > 0) {
      chunk_length = static_cast<std::size_t>(got);
    } else if (got == 0) {
      read_error = asio::error::eof;
    } else if (would_block(errno)) {
      chunks_since_wait = 0;
      std::tie(read_error, chunk_length) =
          co_await task->source.async_read_some(asio::buffer(task->buffer), use_tuple);
      if (task->cancelled) co_return;
    } else {
      read_error = last_error();
    }
    if (read_error == asio::error::eof || is_eio(read_error)) {
      task->retry_timer.expires_after(retry_delay);
      co_await task->retry_timer.async_wait(use_tuple);
      if (task->cancelled) co_return;
      continue;
    }
    if (read_error) co_return;

    std::size_t written = 0;
    while (written < chunk_length) {
      auto rest = asio::buffer(task->buffer.data() + written, chunk_length - written);
      ssize_t put = ::write(task->destination.get(), rest.data(), rest.size());
      if (put > 0) {
        written += static_cast<std::size_t>(put);
        continue;
      }
      asio::error_code write_error;
      std::size_t count = 0;
      if (put == 0 || would_block(errno)) {
        chunks_since_wait = 0;
        std::tie(write_error, count) = co_await write_when_ready(*task, rest);
        if (task->cancelled) co_return;
      } else {
        write_error = last_error();
      }
      if (is_eio(write_error)) break;  // the destination refuses this chunk: give it up, count it
      if (write_error) co_return;      // not counted: it was not delivered
      written += count;
    }
    task->counter->fetch_add(chunk_length);

    // A source that never runs dry must not keep this worker thread (and a
    // cancellation) waiting for ever.
    if (++chunks_since_wait == chunks_between_yields) {
      chunks_since_wait = 0;
      co_await asio::post(task->strand, asio::use_awaitable);
      if (task->cancelled) co_return;
    }
  }
}

}  // namespace

void CopyTaskHandle::cancel() const {
  auto task = state_.lock();
  if (!task) return;
  asio::post(task->strand, [task] {
    task->cancelled = true;
    asio::error_code ignored;
    task->source.close(ignored);
    task->destination_waiter.close(ignored);
    task->destination.reset();
    task->retry_timer.cancel();
  });
}

CopyTaskHandle start_copy_task(asio::io_context& io, asio::posix::stream_descriptor source, UniqueFd destination,
                               std::shared_ptr<ByteCounter> counter) {
  auto task = std::make_shared<CopyTask>(io, std::move(source), std::move(destination), std::move(counter));
  CopyTaskHandle handle{task};
  asio::co_spawn(task->strand, copy_loop(task), asio::detached);
  return handle;
}

}  // namespace movri

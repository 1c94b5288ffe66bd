#include "core/copy_task.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <chrono>

namespace movri {

namespace {

constexpr std::size_t chunk_capacity = 8192;
// A master reports end of file or EIO while its slave side is in a transient
// state; the data path cannot be waited on then, so it is polled at this pace.
constexpr auto retry_delay = std::chrono::milliseconds(50);

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

bool is_eio(const asio::error_code& error) {
  return error == asio::error_code(EIO, asio::system_category());
}

}  // namespace

// Everything the task touches. The task's coroutine and cancel() both run on
// the strand, so a cancellation never races a step of the task.
struct CopyTaskState {
  CopyTaskState(asio::io_context& io, asio::posix::stream_descriptor source_end,
                asio::posix::stream_descriptor destination_end, std::shared_ptr<ByteCounter> byte_counter)
      : strand(asio::make_strand(io)),
        source(std::move(source_end)),
        destination(std::move(destination_end)),
        retry_timer(io),
        counter(std::move(byte_counter)) {}

  asio::strand<asio::io_context::executor_type> strand;
  asio::posix::stream_descriptor source;
  asio::posix::stream_descriptor destination;
  asio::steady_timer retry_timer;
  std::shared_ptr<ByteCounter> counter;
  bool cancelled = false;
  std::array<char, chunk_capacity> buffer{};
};

namespace {

// Asio's read and write operations try the call at once while the descriptor
// is known to be ready, and otherwise wait for the reactor's next edge; the
// readiness bookkeeping is the reactor's, under its per-descriptor lock. (A
// separate async_wait followed by our own read(2) can miss an edge that
// arrives between a would-block read and the wait, and stall the direction.)
asio::awaitable<void> copy_loop(std::shared_ptr<CopyTaskState> task) {
  for (;;) {
    auto [read_error, chunk_length] = co_await task->source.async_read_some(asio::buffer(task->buffer), use_tuple);
    if (task->cancelled) co_return;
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
      auto [write_error, count] = co_await task->destination.async_write_some(rest, use_tuple);
      if (task->cancelled) co_return;
      if (is_eio(write_error)) break;  // the destination refuses this chunk: give it up, count it
      if (write_error) co_return;      // not counted: it was not delivered
      written += count;
    }
    task->counter->fetch_add(chunk_length);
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
    task->destination.close(ignored);
    task->retry_timer.cancel();
  });
}

CopyTaskHandle start_copy_task(asio::io_context& io, asio::posix::stream_descriptor source,
                               asio::posix::stream_descriptor destination, std::shared_ptr<ByteCounter> counter) {
  auto task = std::make_shared<CopyTaskState>(io, std::move(source), std::move(destination), std::move(counter));
  CopyTaskHandle handle{task};
  asio::co_spawn(task->strand, copy_loop(task), asio::detached);
  return handle;
}

}  // namespace movri

#pragma once
// Blocking network and file work runs as one job on the runtime's pool for
// blocking work, so that the runtime's worker threads never wait on it.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace movri {

namespace blocking_job_detail {

template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> call(Work work) {
  co_return work();
}

}  // namespace blocking_job_detail

// Moves work onto the pool and answers an awaitable of its result; the
// awaiting coroutine resumes on its own executor, and an exception the job
// throws is rethrown there. Callers keep work in a named local (not a
// temporary inside the co_await expression), which GCC 12 coroutines mishandle.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> run_blocking_job(asio::thread_pool& pool, Work& work) {
  return asio::co_spawn(pool, blocking_job_detail::call(std::move(work)), asio::use_awaitable);
}

}  // namespace movri

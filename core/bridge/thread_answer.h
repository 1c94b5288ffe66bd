#pragma once
// Asks the thread that runs an io_context to do a job and waits for its
// answer. The pairs' I/O objects are touched by their thread alone, so a
// command reaches them this way; a thread that stops first drops the job
// unanswered, and the caller gets if_dropped.

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <future>
#include <memory>
#include <utility>

namespace movri {

template <class Answer, class Job>
Answer answer_on(asio::io_context& io, Job job, Answer if_dropped) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto answered = answer->get_future();
  asio::post(io, [job = std::move(job), answer]() mutable { answer->set_value(job()); });
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return if_dropped;
  }
}

}  // namespace movri

/*
 * Runs a callable on a newly created pthread whose stack size is set explicitly, then joins it.
 * Any exception is carried back to the calling thread through an exception_ptr stored in a Job on
 * the caller's stack.
 */
#include "app/big_stack.hpp"

#include <pthread.h>

#include <exception>

namespace korvani::app {
namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* run_job(void* raw) {
  auto* job = static_cast<Job*>(raw);
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  Job job{&work, nullptr};
  pthread_t thread;
  const bool started = sized && pthread_create(&thread, &attr, run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  // The join keeps job and work alive for the thread's whole run.
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
  return true;
}

}  // namespace korvani::app

#include "common/ordered_workers.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace zelmar {

void run_on_threads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  if (count > 1) {
    // A new thread inherits the mask of the thread that starts it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    threads.reserve(static_cast<size_t>(count - 1));
    for (int index = 1; index < count; ++index) {
      try {
        threads.emplace_back(body, index);
      } catch (const std::system_error&) {
        break;  // the threads started so far and this one share the work
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  body(0);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace zelmar

// The table store's background threads (the writer of queued writes, the write-back's
// starter): started detached and taking no signals, which stay with the stage's thread,
// whose handlers expect them.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace wos {

template <typename Body>
void start_background_thread(Body&& body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(std::forward<Body>(body)).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace wos

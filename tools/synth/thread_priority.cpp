/*
 * Asks the system to run a thread under SCHED_FIFO and turns the error number, which
 * pthread_setschedparam returns directly, into text.
 */
#include "thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace quorbell {

std::string requestRealTimePriority(std::thread &thread, int priority) {
    sched_param parameters{};
    parameters.sched_priority = priority;
    const int error = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters);
    return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace quorbell

/*
 * Wraps the pthread calls for threads, mutexes and condition variables, created with default
 * attributes, and reduces their results to a status.
 */
#include <zova/core.h>

namespace {

ZOVAerror status_of(int result) {
    // These calls return their error number directly, not through errno; which error it was is not
    // passed on.
    return result == 0 ? ZOVA_SUCCESS : ZOVA_ERROR_THREADING;
}

}  // namespace

extern "C" {

ZOVAerror zova_thread_create(ZOVAthread* thread, void* (*func)(void*), void* arg) {
    return status_of(pthread_create(thread, nullptr, func, arg));
}

ZOVAerror zova_thread_join(ZOVAthread* thread, void** result) {
    return status_of(pthread_join(*thread, result));
}

ZOVAerror zova_mutex_init(ZOVAmutex* mutex) {
    return status_of(pthread_mutex_init(mutex, nullptr));
}

ZOVAerror zova_mutex_destroy(ZOVAmutex* mutex) {
    return status_of(pthread_mutex_destroy(mutex));
}

ZOVAerror zova_mutex_lock(ZOVAmutex* mutex) {
    return status_of(pthread_mutex_lock(mutex));
}

ZOVAerror zova_mutex_unlock(ZOVAmutex* mutex) {
    return status_of(pthread_mutex_unlock(mutex));
}

ZOVAerror zova_condition_variable_init(ZOVAconditionVariable* cond) {
    return status_of(pthread_cond_init(cond, nullptr));
}

ZOVAerror zova_condition_variable_destroy(ZOVAconditionVariable* cond) {
    return status_of(pthread_cond_destroy(cond));
}

ZOVAerror zova_condition_variable_wait(ZOVAconditionVariable* cond, ZOVAmutex* mutex) {
    // The caller must hold the mutex, which is released during the wait and held again on return.
    // Wake-ups can be spurious, so the awaited condition is tested in a loop.
    return status_of(pthread_cond_wait(cond, mutex));
}

ZOVAerror zova_condition_variable_signal_one(ZOVAconditionVariable* cond) {
    // A signal with no waiter is not remembered, so the condition itself must be kept in data
    // guarded by the mutex.
    return status_of(pthread_cond_signal(cond));
}

ZOVAerror zova_condition_variable_signal_all(ZOVAconditionVariable* cond) {
    return status_of(pthread_cond_broadcast(cond));
}

}  // extern "C"

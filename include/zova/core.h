/* ZOVA core runtime: status codes, byte reader and writer, u64 array,
 * threads and the worker pool. */
#ifndef ZOVA_CORE_H
#define ZOVA_CORE_H

#include <pthread.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZOVA_API __declspec(dllexport)
#else
#define ZOVA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes ------------------------------------------------------ */

typedef enum ZOVAerror {
    ZOVA_SUCCESS = 0,
    ZOVA_ERROR_INVALID_ARGUMENTS = 1,
    ZOVA_ERROR_INVALID_INPUT = 2,
    ZOVA_ERROR_OUT_OF_MEMORY = 3,
    ZOVA_ERROR_FILE_OPEN = 4,
    ZOVA_ERROR_FILE_CLOSE = 5,
    ZOVA_ERROR_FILE_READ = 6,
    ZOVA_ERROR_FILE_WRITE = 7,
    ZOVA_ERROR_RUNTIME = 8,
    ZOVA_ERROR_INTERNAL = 9,
    ZOVA_ERROR_THREADING = 10,
    ZOVA_ERROR_GPU = 11
} ZOVAerror;

/* Static text for a status; "unknown error" for codes without one. */
ZOVA_API const char* zova_get_error_string(ZOVAerror code);

/* ---- byte reader ------------------------------------------------------- */

/* A read cursor over bytes owned by the caller. */
typedef struct ZOVAbufferReader {
    uint64_t len;
    const uint8_t* buf;
    uint64_t readPos;
} ZOVAbufferReader;

ZOVA_API ZOVAerror zova_buffer_reader_create(ZOVAbufferReader* reader, const uint8_t* data,
                                             uint64_t size);
ZOVA_API ZOVAerror zova_buffer_reader_read(ZOVAbufferReader* reader, uint64_t size, void* dst);
ZOVA_API ZOVAerror zova_buffer_reader_get(ZOVAbufferReader* reader, uint8_t* out);
ZOVA_API ZOVAerror zova_buffer_reader_seek(ZOVAbufferReader* reader, uint64_t pos);
ZOVA_API uint64_t zova_buffer_reader_tell(const ZOVAbufferReader* reader);

/* ---- byte writer ------------------------------------------------------- */

/* A growable byte buffer that owns its storage. The valid content is the
 * first `len` bytes of `buf`; writes go to `writePos`. */
typedef struct ZOVAbufferWriter {
    uint64_t cap;
    uint8_t* buf;
    uint64_t len;
    uint64_t writePos;
} ZOVAbufferWriter;

#define ZOVA_BUFFER_WRITER_DEFAULT_CAP 1024

ZOVA_API ZOVAerror zova_buffer_writer_create(ZOVAbufferWriter* writer, uint64_t initialCap);
ZOVA_API void zova_buffer_writer_destroy(ZOVAbufferWriter* writer);
ZOVA_API ZOVAerror zova_buffer_writer_write(ZOVAbufferWriter* writer, uint64_t size,
                                            const void* src);
ZOVA_API ZOVAerror zova_buffer_writer_put(ZOVAbufferWriter* writer, uint32_t byte);
ZOVA_API ZOVAerror zova_buffer_writer_reserve(ZOVAbufferWriter* writer, uint64_t size);
ZOVA_API ZOVAerror zova_buffer_writer_seek(ZOVAbufferWriter* writer, uint64_t pos);
ZOVA_API uint64_t zova_buffer_writer_tell(const ZOVAbufferWriter* writer);
ZOVA_API void zova_buffer_writer_reset(ZOVAbufferWriter* writer);

/* ---- growable u64 array ------------------------------------------------ */

typedef struct ZOVAdynArrayUint64 {
    uint64_t cap;
    uint64_t* arr;
    uint64_t len;
} ZOVAdynArrayUint64;

#define ZOVA_DYN_ARRAY_DEFAULT_CAP 64

ZOVA_API ZOVAerror zova_dyn_array_uint64_create(ZOVAdynArrayUint64* array, uint64_t initialCap);
ZOVA_API void zova_dyn_array_uint64_destroy(ZOVAdynArrayUint64* array);
ZOVA_API ZOVAerror zova_dyn_array_uint64_push(ZOVAdynArrayUint64* array, uint64_t value);

/* ---- threads ------------------------------------------------------------ */

typedef pthread_t ZOVAthread;
typedef pthread_mutex_t ZOVAmutex;
typedef pthread_cond_t ZOVAconditionVariable;

ZOVA_API ZOVAerror zova_thread_create(ZOVAthread* thread, void* (*func)(void*), void* arg);
ZOVA_API ZOVAerror zova_thread_join(ZOVAthread* thread, void** result);
ZOVA_API ZOVAerror zova_mutex_init(ZOVAmutex* mutex);
ZOVA_API ZOVAerror zova_mutex_destroy(ZOVAmutex* mutex);
ZOVA_API ZOVAerror zova_mutex_lock(ZOVAmutex* mutex);
ZOVA_API ZOVAerror zova_mutex_unlock(ZOVAmutex* mutex);
ZOVA_API ZOVAerror zova_condition_variable_init(ZOVAconditionVariable* cond);
ZOVA_API ZOVAerror zova_condition_variable_destroy(ZOVAconditionVariable* cond);
ZOVA_API ZOVAerror zova_condition_variable_wait(ZOVAconditionVariable* cond, ZOVAmutex* mutex);
ZOVA_API ZOVAerror zova_condition_variable_signal_one(ZOVAconditionVariable* cond);
ZOVA_API ZOVAerror zova_condition_variable_signal_all(ZOVAconditionVariable* cond);

/* ---- worker pool -------------------------------------------------------- */

typedef void (*ZOVAworkFunc)(void* item);

struct ZOVAthreadPoolWorker;

/* A fixed set of workers serving a LIFO stack of equal-sized work items. */
typedef struct ZOVAthreadPool {
    uint32_t shouldExit;
    uint32_t numThreads;
    ZOVAthread* threads;
    ZOVAworkFunc workFunc;
    uint64_t workItemSize;

    int64_t workStackTop;
    int64_t workStackCap;
    uint8_t* workStack;
    ZOVAmutex workStackMutex;
    ZOVAconditionVariable workStackEmptyCond;

    uint32_t workingCount;
    ZOVAmutex workingMutex;
    ZOVAconditionVariable workDoneCond;

    /* One record per worker with its private job buffer, all allocated at
     * create so that a pool either starts complete or not at all; a pool
     * without workers has one, for the thread that waits. */
    struct ZOVAthreadPoolWorker* workers;
} ZOVAthreadPool;

/* Starts `numThreads` workers; 0 starts none, and the items are then run by
 * the thread that waits. */
ZOVA_API ZOVAerror zova_thread_pool_create(ZOVAthreadPool** pool, uint32_t numThreads,
                                           ZOVAworkFunc workFunc, uint64_t workItemSize);
ZOVA_API ZOVAerror zova_thread_pool_add_work(ZOVAthreadPool* pool, const void* item);
/* Blocks until every item added so far has finished. On a pool without
 * workers it runs the queued items itself, on the calling thread. */
ZOVA_API ZOVAerror zova_thread_pool_wait(ZOVAthreadPool* pool);
ZOVA_API void zova_thread_pool_destroy(ZOVAthreadPool* pool);

/* ---- thread count ------------------------------------------------------- */

/* Sets the process-wide default thread count: the number of threads that work
 * on a job, the calling thread included, wherever a count of 0 is given (the
 * decoders and the encoder when they are created or their count is set, and
 * the range coder, single-frame save and load, resampling and the file tools
 * on every call). `n` = 0 restores the default of one thread per online core;
 * 1 runs everything on the calling thread without starting a thread.
 * Decoders and encoders that exist keep the count they resolved. Results do
 * not depend on the count.
 * Cannot fail. Safe to call from any thread at any time: a job that has
 * started keeps the count it began with. */
ZOVA_API void zova_set_default_thread_count(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif

/* ZOVA core runtime: status codes, byte reader and writer, u64 array,
 * threads and the worker pool.
 *
 * Every function of the library that can fail returns a ZOVAerror and
 * reports the failure through the library's log as well (by default
 * "ZOVA ERROR: ..." lines on standard output, innermost cause first;
 * "ZOVA WARNING: ..." for conditions that do not stop a call); the few
 * failures that log nothing are named where they occur. A required pointer
 * argument that is null fails with ZOVA_ERROR_INVALID_ARGUMENTS, its name
 * logged, except in the functions said to trust their pointers. Records are
 * plain structures owned by the caller: a create function fills one, and
 * its destroy function releases what it points to. */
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

/* INVALID_ARGUMENTS: the caller's arguments are refused. INVALID_INPUT: a
 * file, stream or encoding is malformed. FILE_READ also covers reading past
 * the end of a byte buffer, so a truncated payload in memory reads as a read
 * error. RUNTIME: a call that cannot go on, such as a decode without its
 * dependency frame or a cancelled tool. INTERNAL: a broken invariant of the
 * library itself. THREADING: a thread, mutex or condition variable call
 * failed. GPU: a WebGPU failure. */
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

/* Static text for a status, not to be freed; "unknown error" for
 * ZOVA_ERROR_FILE_CLOSE, ZOVA_ERROR_THREADING and codes without a text. */
ZOVA_API const char* zova_get_error_string(ZOVAerror code);

/* The library's version as "major.minor.patch", a static string. The file
 * versions it reads and writes are in format.h (ZOVA_VERSION, ZOVA_VERSION_LEGACY). */
ZOVA_API const char* zova_get_version(void);

/* ---- log lines --------------------------------------------------------- */

/* Levels of a log line. */
typedef enum ZOVAlogLevel { ZOVA_LOG_ERROR = 0, ZOVA_LOG_WARNING = 1 } ZOVAlogLevel;

/* Receives one log line: `level` a ZOVAlogLevel, `line` the message without
 * the "ZOVA ERROR: " or "ZOVA WARNING: " prefix and without a newline (valid
 * only during the call), `userData` as given to zova_set_log_sink. A failure
 * logs its lines innermost cause first, before its status is returned. */
typedef void (*ZOVAlogSink)(int level, const char* line, void* userData);

/* Sends every later log line of the process to `sink` instead of standard
 * output; NULL restores the default, "ZOVA ERROR: <line>" and "ZOVA WARNING:
 * <line>" lines on standard output. The sink may be called from any thread of
 * the library, also from several at once, and must not call back into the
 * library; a line being logged while the sink is replaced may still reach the
 * previous one. Never fails. */
ZOVA_API void zova_set_log_sink(ZOVAlogSink sink, void* userData);

/* ---- byte reader ------------------------------------------------------- */

/* Apart from the create functions, the reader, writer and array functions
 * trust their pointers. */

/* A read cursor over bytes owned by the caller. */
typedef struct ZOVAbufferReader {
    uint64_t len;       /* readable bytes */
    const uint8_t* buf; /* borrowed, never freed by the reader */
    uint64_t readPos;   /* next byte to read, 0 to len */
} ZOVAbufferReader;

/* Points `reader` at the `size` bytes at `data`, which are not copied and
 * must outlive it; a reader needs no destroy. Fails only for a null reader,
 * or null data with a non-zero size. */
ZOVA_API ZOVAerror zova_buffer_reader_create(ZOVAbufferReader* reader, const uint8_t* data,
                                             uint64_t size);
/* Copy `size` bytes (get: one byte) from the read position to `dst` and move
 * past them. Reading past the end fails with ZOVA_ERROR_FILE_READ, copying
 * nothing and leaving the position. */
ZOVA_API ZOVAerror zova_buffer_reader_read(ZOVAbufferReader* reader, uint64_t size, void* dst);
ZOVA_API ZOVAerror zova_buffer_reader_get(ZOVAbufferReader* reader, uint8_t* out);
/* Moves the read position to `pos`; the end itself is allowed, beyond it
 * fails with ZOVA_ERROR_FILE_READ and leaves the position. */
ZOVA_API ZOVAerror zova_buffer_reader_seek(ZOVAbufferReader* reader, uint64_t pos);
/* The read position. */
ZOVA_API uint64_t zova_buffer_reader_tell(const ZOVAbufferReader* reader);

/* ---- byte writer ------------------------------------------------------- */

/* A growable byte buffer that owns its storage. The valid content is the
 * first `len` bytes of `buf`; writes go to `writePos`. */
typedef struct ZOVAbufferWriter {
    uint64_t cap;      /* bytes allocated at buf */
    uint8_t* buf;      /* owned; moves when the writer grows */
    uint64_t len;      /* the furthest position written since create or reset */
    uint64_t writePos; /* where the next byte goes, 0 to len */
} ZOVAbufferWriter;

#define ZOVA_BUFFER_WRITER_DEFAULT_CAP 1024

/* Makes `writer` an empty writer of `initialCap` bytes
 * (ZOVA_BUFFER_WRITER_DEFAULT_CAP for 0), which the caller destroys with
 * zova_buffer_writer_destroy. Fails with ZOVA_ERROR_OUT_OF_MEMORY, leaving
 * `buf` null so that a destroy is harmless. */
ZOVA_API ZOVAerror zova_buffer_writer_create(ZOVAbufferWriter* writer, uint64_t initialCap);
/* Frees `buf` and touches nothing else: destroy once, and create again
 * before any reuse. */
ZOVA_API void zova_buffer_writer_destroy(ZOVAbufferWriter* writer);
/* Write `size` bytes from `src` (put: the low 8 bits of `byte`) at the write
 * position, or reserve `size` bytes there without writing them (they keep
 * whatever the block holds, for a table filled in after a seek back), and
 * move past them; `len` rises when they pass it, and bytes before `len` are
 * overwritten in place. The capacity doubles as often as needed, so `buf`
 * may move: pointers into it do not survive these calls. When it cannot
 * grow they fail with ZOVA_ERROR_OUT_OF_MEMORY and change nothing. */
ZOVA_API ZOVAerror zova_buffer_writer_write(ZOVAbufferWriter* writer, uint64_t size,
                                            const void* src);
ZOVA_API ZOVAerror zova_buffer_writer_put(ZOVAbufferWriter* writer, uint32_t byte);
ZOVA_API ZOVAerror zova_buffer_writer_reserve(ZOVAbufferWriter* writer, uint64_t size);
/* Moves the write position to `pos`; `len` itself (back to the end) is
 * allowed, beyond it fails with ZOVA_ERROR_INVALID_ARGUMENTS and leaves the
 * position. */
ZOVA_API ZOVAerror zova_buffer_writer_seek(ZOVAbufferWriter* writer, uint64_t pos);
/* The write position. */
ZOVA_API uint64_t zova_buffer_writer_tell(const ZOVAbufferWriter* writer);
/* Empties the writer (`len` and `writePos` 0) and keeps its block for reuse. */
ZOVA_API void zova_buffer_writer_reset(ZOVAbufferWriter* writer);

/* ---- growable u64 array ------------------------------------------------ */

typedef struct ZOVAdynArrayUint64 {
    uint64_t cap;  /* elements allocated at arr */
    uint64_t* arr; /* owned */
    uint64_t len;  /* elements stored */
} ZOVAdynArrayUint64;

#define ZOVA_DYN_ARRAY_DEFAULT_CAP 64

/* Makes `array` an empty array of `initialCap` elements
 * (ZOVA_DYN_ARRAY_DEFAULT_CAP for 0), which the caller destroys with
 * zova_dyn_array_uint64_destroy. Fails with ZOVA_ERROR_OUT_OF_MEMORY,
 * leaving `arr` null. */
ZOVA_API ZOVAerror zova_dyn_array_uint64_create(ZOVAdynArrayUint64* array, uint64_t initialCap);
/* Frees `arr` and touches nothing else: destroy once. */
ZOVA_API void zova_dyn_array_uint64_destroy(ZOVAdynArrayUint64* array);
/* Appends `value`, then doubles the block when it is full, so that there is
 * always room for one more. When that growth fails it returns
 * ZOVA_ERROR_OUT_OF_MEMORY although the value was stored and counted; the
 * next push grows first and stores nothing if it still cannot. */
ZOVA_API ZOVAerror zova_dyn_array_uint64_push(ZOVAdynArrayUint64* array, uint64_t value);

/* ---- threads ------------------------------------------------------------ */

typedef pthread_t ZOVAthread;
typedef pthread_mutex_t ZOVAmutex;
typedef pthread_cond_t ZOVAconditionVariable;

/* Thin wrappers of the platform's thread calls, trusting their pointers:
 * ZOVA_SUCCESS when the platform call succeeds, ZOVA_ERROR_THREADING with
 * nothing logged when it fails. zova_thread_create starts `func(arg)` on a
 * new thread with default attributes, its handle in `*thread`; the caller
 * joins it with zova_thread_join, which stores the thread's return value in
 * `*result` unless `result` is null. */
ZOVA_API ZOVAerror zova_thread_create(ZOVAthread* thread, void* (*func)(void*), void* arg);
ZOVA_API ZOVAerror zova_thread_join(ZOVAthread* thread, void** result);
/* Mutexes (plain, not recursive) and condition variables with default
 * attributes, on the same terms: what the caller initialises it destroys,
 * unlocked and without waiters. A wait releases `mutex`, which the caller
 * holds, and holds it again on return; it may wake without a signal, so
 * callers wait in a loop on their condition. signal_one wakes one waiter,
 * signal_all every waiter. */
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

/* Runs one work item: `item` is the pool's private copy of the bytes that
 * were added, valid only during the call. */
typedef void (*ZOVAworkFunc)(void* item);

struct ZOVAthreadPoolWorker;

/* A fixed set of workers serving a LIFO stack of equal-sized work items.
 * Callers read `numThreads` (the worker count, fixed at create) and leave
 * the rest to the pool: its stack, counters and locks. */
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

/* Starts `numThreads` workers that run `workFunc` on items of
 * `workItemSize` bytes and stores the new pool in `*pool`; the caller
 * destroys it with zova_thread_pool_destroy. A pool of 0 workers starts no
 * thread: the thread that waits runs its items. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for a null `pool` or `workFunc`,
 * ZOVA_ERROR_OUT_OF_MEMORY, or ZOVA_ERROR_THREADING when a lock or thread
 * cannot be created; `*pool` is then null and nothing is left running. */
ZOVA_API ZOVAerror zova_thread_pool_create(ZOVAthreadPool** pool, uint32_t numThreads,
                                           ZOVAworkFunc workFunc, uint64_t workItemSize);
/* Copies `workItemSize` bytes from `item` onto the stack and wakes one idle
 * worker; the caller may reuse its record at once. Any thread may add work,
 * also while workers run. Items start in no set order (a backlog newest
 * first) and return nothing: each needs its own output slot. A stack that
 * cannot grow fails with ZOVA_ERROR_OUT_OF_MEMORY and adds nothing. */
ZOVA_API ZOVAerror zova_thread_pool_add_work(ZOVAthreadPool* pool, const void* item);
/* Blocks until every item added so far has finished; returns ZOVA_SUCCESS.
 * On a pool without workers it runs the queued items itself, on the calling
 * thread. One thread at a time waits on a pool. Add, wait and destroy trust
 * their pointers. */
ZOVA_API ZOVAerror zova_thread_pool_wait(ZOVAthreadPool* pool);
/* Stops and joins the workers and frees the pool; a null pool is ignored.
 * Items still queued are dropped unrun, so wait first. Failures of the
 * platform calls here are only logged. */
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

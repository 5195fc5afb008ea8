// The range coder on a task pool that the caller keeps: a decoder or encoder
// lends its own pool for every frame instead of the coder starting threads per
// call. The exported functions are these on a pool made for the call, of the
// default thread count.
#pragma once

#include <zova/core.h>

namespace zova::rc {

// As zova_rc_decode, on `pool` (a task pool), or when it is null on a pool
// made for the call once the stream is known to hold groups.
ZOVAerror decode_on_pool(ZOVAthreadPool* pool, uint64_t size, const uint8_t* data,
                         ZOVAbufferWriter* out);

// As zova_rc_encode_multi, on `pool` as above. `counts`, when given, holds
// how often each byte value occurs in the buffers (exactly: the model is
// built from it), counted by the caller alongside its own work.
ZOVAerror encode_multi_on_pool(ZOVAthreadPool* pool, uint32_t numBufs, const uint64_t* sizes,
                               const uint8_t* const* bufs, ZOVAbufferWriter* out,
                               const uint64_t* counts = nullptr);

}  // namespace zova::rc

// Records the reconstruction of one frame on the GPU after its range
// decoding: map clear, the prefix sums of brick offsets and of the map, and
// intra and predictive brick decoding, then the copy of the status words.
#pragma once

#include <vector>

#include "gpu/gpu_decoder_state.hpp"
#include "gpu/webgpu_api.hpp"

namespace zova::gpu {

// Dispatches the map clear of a map of mapLen cells, bound at group 0, in
// rows of at most maxWorkgroups workgroups: large maps exceed what one
// dimension of a dispatch allows.
void dispatch_map_clear(WGPUComputePassEncoder pass, uint64_t mapLen, uint32_t maxWorkgroups);

// Grows the buffers the frame needs, uploads its constants and records its
// passes on `encoder`. The bind groups made are appended to `bindGroups`;
// the caller releases them once the encoder is submitted.
ZOVAerror record_reconstruction(ZOVAgpuDecoderState& s, const FrameJob& job, int target,
                                WGPUCommandEncoder encoder, std::vector<WGPUBindGroup>& bindGroups);

}  // namespace zova::gpu

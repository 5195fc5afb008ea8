// Instruction sets taken at run time. Fast paths built for them sit beside a
// plain version that every processor runs and the tests compare them with.
#pragma once

namespace zova {

// AVX-512 with 256- and 512-bit forms of the dword and byte instructions
// (F, VL, BW): 16 voxels per register, compress and expand, masked stores.
bool cpu_has_avx512();

}  // namespace zova

// The plain builds of the brick fill steps and the choice of build by level.
#include "codec/brick_fill.hpp"

#include <algorithm>

#include "codec/byte_scale.hpp"
#include "codec/residual_add.hpp"

namespace zova {

namespace {

// The reference of the k-th filled voxel, predicted as `voxel`: itself when
// it has colour bits, else list entry k (the last past the list's end, 0
// for an empty list).
uint32_t reference_of(uint32_t voxel, const uint32_t* list, uint32_t listLength, uint32_t k) {
    // Colour sits in the top 24 bits and alpha in the low byte, so any value above the mask has a
    // colour bit set. A black opaque voxel equals the mask and takes the list entry.
    if (voxel > ZOVA_VOXEL_ALPHA_MASK)
        return voxel;
    // The length is tested first because listLength - 1 would wrap for an empty list. With 3
    // entries, k = 1 reads entry 1 and k = 7 reads entry 2.
    return listLength != 0 ? list[std::min(k, listLength - 1)] : 0;
}

uint32_t flip_alphas_plain(uint32_t* voxels, BrickMask* filled, const BrickMask& flips) {
    // Flipping only the alpha byte keeps the colour of a voxel that became
    // empty: readers of occupancy look at alpha alone.
    for_each_set_bit(flips, [&](uint32_t i) {
        voxels[i] ^= ZOVA_VOXEL_ALPHA_MASK;
        // Voxel 70 is bit 6 of word 1.
        const uint64_t bit = uint64_t{1} << (i % 64);
        // The bit is cleared and then set from the new alpha, so the result does not depend on
        // what the mask held for this voxel before.
        filled->w[i / 64] = (filled->w[i / 64] & ~bit) | (is_filled(voxels[i]) ? bit : 0);
    });
    return count_bits(*filled);
}

void add_residuals_plain(uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                         uint32_t listLength, const uint8_t* centroids, uint32_t numCentroids,
                         const uint8_t* assignments) {
    // The table has room for 255 centroids and the count is not checked here, so numCentroids must
    // not exceed that.
    PackedDelta deltas[255];
    for (uint32_t c = 0; c < numCentroids; c++) {
        const uint8_t signs = centroids[4 * c + 3];
        int32_t delta[3];
        for (uint32_t ch = 0; ch < 3; ch++) {
            const int32_t magnitude = centroids[4 * c + ch];
            // Magnitudes 10, 20, 5 with sign byte 2 give the delta +10, -20, +5.
            delta[ch] = (signs >> ch) & 1 ? -magnitude : magnitude;
        }
        deltas[c] = pack_delta(delta);
    }
    uint32_t k = 0;
    for_each_set_bit(filled, [&](uint32_t i) {
        voxels[i] =
            add_residual(reference_of(voxels[i], list, listLength, k), deltas[assignments[k]]);
        // k advances for every filled voxel, also for one that was its own reference, so list
        // entries at those positions are passed over and k stays in step with the assignments.
        k++;
    });
}

void colour_residuals_plain(const uint32_t* voxels, const BrickMask& filled,
                            const uint32_t* prediction, const uint32_t* list, uint32_t listLength,
                            float* residuals) {
    uint32_t k = 0;
    for_each_set_bit(filled, [&](uint32_t i) {
        const uint32_t v = voxels[i];
        const uint32_t reference = reference_of(prediction[i], list, listLength, k);
        for (uint32_t ch = 0; ch < 3; ch++) {
            const uint32_t shift = 24 - 8 * ch;
            // Both bytes become signed before subtracting: 10 against 20 gives -10, which
            // byte_scaled finds at entry 245; an unsigned difference would wrap far past the
            // table.
            residuals[3 * k + ch] = byte_scaled(static_cast<int32_t>((v >> shift) & 0xFF) -
                                                static_cast<int32_t>((reference >> shift) & 0xFF));
        }
        k++;
    });
}

void expand_palette_plain(uint32_t* voxels, const BrickMask& filled, const uint32_t* palette,
                          const uint8_t* assignments) {
    uint32_t k = 0;
    // Assignments are packed by filled voxel, not by position: if only voxels 3 and 9 are filled,
    // they read assignments 0 and 1.
    for_each_set_bit(filled, [&](uint32_t i) { voxels[i] = palette[assignments[k++]]; });
}

}  // namespace

uint32_t flip_alphas(CpuLevel level, uint32_t* voxels, BrickMask* filled, const BrickMask& flips) {
#if defined(__x86_64__)
    if (level == CpuLevel::avx512)
        return flip_alphas_avx512(voxels, filled, flips);
#endif
    (void)level;
    return flip_alphas_plain(voxels, filled, flips);
}

void add_residuals(CpuLevel level, uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                   uint32_t listLength, const uint8_t* centroids, uint32_t numCentroids,
                   const uint8_t* assignments) {
#if defined(__x86_64__)
    if (level == CpuLevel::avx512)
        return add_residuals_avx512(voxels, filled, list, listLength, centroids, numCentroids,
                                    assignments);
#endif
    (void)level;
    add_residuals_plain(voxels, filled, list, listLength, centroids, numCentroids, assignments);
}

void colour_residuals(CpuLevel level, const uint32_t* voxels, const BrickMask& filled,
                      const uint32_t* prediction, const uint32_t* list, uint32_t listLength,
                      float* residuals) {
#if defined(__x86_64__)
    if (level == CpuLevel::avx512)
        return colour_residuals_avx512(voxels, filled, prediction, list, listLength, residuals);
#endif
    (void)level;
    colour_residuals_plain(voxels, filled, prediction, list, listLength, residuals);
}

void expand_palette(CpuLevel level, uint32_t* voxels, const BrickMask& filled,
                    const uint32_t* palette, uint32_t numColours, const uint8_t* assignments) {
#if defined(__x86_64__)
    // Here numColours decides whether the palette is read from registers (up to 32 colours) or
    // gathered from memory; the plain build has no need of it.
    if (level == CpuLevel::avx512)
        return expand_palette_avx512(voxels, filled, palette, numColours, assignments);
#endif
    (void)level;
    (void)numColours;
    expand_palette_plain(voxels, filled, palette, assignments);
}

}  // namespace zova

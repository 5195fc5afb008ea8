// zova_prefix_sum_scan.wgsl
// Scan stage of the prefix sums that place the bricks of a frame: each
// workgroup turns 512 elements into exclusive sums within its block and
// stores the block total. "brick_ptr" scans the brick encoding lengths and
// sorts the bricks by codec, "map" scans the bits set per bitmap word and
// "sum_scan" scans the block totals of the level below.

const WORKGROUP_SIZE: u32 = 256u;
const DATA_SIZE: u32 = 512u;
const BRICK_DECODE_WORKGROUP_SIZE: u32 = 64u;
const BRICK_HANDLE_INTRA: u32 = 0x8000u;
const BRICK_HANDLE_LENGTH_MASK: u32 = 0x7FFFu;

struct FrameInfo {
    size: vec3<u32>,
    numBricks: u32,
}

struct Brick {
    voxels: array<u32, 512>,
}

struct SortedBricks {
    numIntraWorkgroupsX: atomic<u32>,
    numIntraWorkgroupsY: u32,
    numIntraWorkgroupsZ: u32,
    numIntra: atomic<u32>,
    numPredictiveWorkgroupsX: atomic<u32>,
    numPredictiveWorkgroupsY: u32,
    numPredictiveWorkgroupsZ: u32,
    numPredictive: atomic<u32>,
    sortedBricks: array<u32>,
}

struct PrefixSumParams {
    scanReadIdx: u32,
    scanWriteOutIdx: u32,
    scanWriteSumIdx: u32,
    sumReadIdx: u32,
    sumWriteIdx: u32,
}

@group(0) @binding(0) var<storage, read> u_encodedBuf: array<u32>;
@group(0) @binding(1) var<storage, read_write> u_brickHandles: array<vec4<u32>>;
@group(0) @binding(2) var<storage, read_write> u_sortedBricks: SortedBricks;

@group(1) @binding(0) var<uniform> u_frameInfo: FrameInfo;
@group(1) @binding(1) var<storage, read_write> u_map: array<u32>;
@group(1) @binding(2) var<storage, read_write> u_bricks: array<Brick>;

@group(2) @binding(0) var<uniform> u_params: PrefixSumParams;
@group(2) @binding(1) var<storage, read_write> u_out: array<u32>;
@group(2) @binding(2) var<storage, read_write> u_sums: array<u32>;

var<workgroup> s_tree: array<u32, 512>;

fn bitmap_words() -> u32 {
    let mapLen = u_frameInfo.size.x * u_frameInfo.size.y * u_frameInfo.size.z;
    return (mapLen + 31u) / 32u;
}

fn encoded_word(word: u32) -> u32 {
    if (word >= arrayLength(&u_encodedBuf)) {
        return 0u;
    }
    return u_encodedBuf[word];
}

// Handle e: the low half of word W + e / 2 for even e, the high half for odd e.
fn brick_handle(e: u32) -> u32 {
    let word = encoded_word(bitmap_words() + e / 2u);
    return (word >> (16u * (e % 2u))) & 0xFFFFu;
}

// Exclusive scan of the two elements of every invocation within its block.
fn scan_block(l: u32, g: u32, wg: u32, a: u32, b: u32) {
    s_tree[2u * l] = a;
    s_tree[2u * l + 1u] = b;
    workgroupBarrier();

    var offset = 1u;
    for (var d = WORKGROUP_SIZE; d > 0u; d = d >> 1u) {
        if (l < d) {
            s_tree[offset * (2u * l + 2u) - 1u] += s_tree[offset * (2u * l + 1u) - 1u];
        }
        offset = offset * 2u;
        workgroupBarrier();
    }

    if (l == 0u) {
        let sumIdx = u_params.scanWriteSumIdx + wg;
        if (sumIdx < arrayLength(&u_sums)) {
            u_sums[sumIdx] = s_tree[DATA_SIZE - 1u];
        }
        s_tree[DATA_SIZE - 1u] = 0u;
    }
    workgroupBarrier();

    for (var d = 1u; d <= WORKGROUP_SIZE; d = d * 2u) {
        offset = offset >> 1u;
        if (l < d) {
            let ai = offset * (2u * l + 1u) - 1u;
            let bi = offset * (2u * l + 2u) - 1u;
            let t = s_tree[ai];
            s_tree[ai] = s_tree[bi];
            s_tree[bi] += t;
        }
        workgroupBarrier();
    }

    let outIdx = u_params.scanWriteOutIdx + 2u * g;
    if (outIdx + 1u < arrayLength(&u_out)) {
        u_out[outIdx] = s_tree[2u * l];
        u_out[outIdx + 1u] = s_tree[2u * l + 1u];
    }
}

fn sort_brick(e: u32, numBricks: u32) {
    if (e >= numBricks) {
        return;
    }
    if ((brick_handle(e) & BRICK_HANDLE_INTRA) != 0u) {
        let s = atomicAdd(&u_sortedBricks.numIntra, 1u);
        if (s < arrayLength(&u_sortedBricks.sortedBricks)) {
            u_sortedBricks.sortedBricks[s] = e;
        }
        if (s % BRICK_DECODE_WORKGROUP_SIZE == 0u) {
            atomicAdd(&u_sortedBricks.numIntraWorkgroupsX, 1u);
        }
    } else {
        let s = atomicAdd(&u_sortedBricks.numPredictive, 1u);
        let slot = numBricks - 1u - s;
        if (s < numBricks && slot < arrayLength(&u_sortedBricks.sortedBricks)) {
            u_sortedBricks.sortedBricks[slot] = e;
        }
        if (s % BRICK_DECODE_WORKGROUP_SIZE == 0u) {
            atomicAdd(&u_sortedBricks.numPredictiveWorkgroupsX, 1u);
        }
    }
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn brick_ptr(@builtin(global_invocation_id) gid: vec3<u32>,
             @builtin(local_invocation_index) l: u32,
             @builtin(workgroup_id) wid: vec3<u32>) {
    let numBricks = u_frameInfo.numBricks;
    let e = 2u * gid.x;
    var a = 0u;
    var b = 0u;
    if (e < numBricks) {
        a = brick_handle(e) & BRICK_HANDLE_LENGTH_MASK;
    }
    if (e + 1u < numBricks) {
        b = brick_handle(e + 1u) & BRICK_HANDLE_LENGTH_MASK;
    }
    scan_block(l, gid.x, wid.x, a, b);
    sort_brick(e, numBricks);
    sort_brick(e + 1u, numBricks);
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn map(@builtin(global_invocation_id) gid: vec3<u32>,
       @builtin(local_invocation_index) l: u32,
       @builtin(workgroup_id) wid: vec3<u32>) {
    let words = bitmap_words();
    let w = 2u * gid.x;
    var a = 0u;
    var b = 0u;
    if (w < words) {
        a = countOneBits(encoded_word(w));
    }
    if (w + 1u < words) {
        b = countOneBits(encoded_word(w + 1u));
    }
    scan_block(l, gid.x, wid.x, a, b);
}

fn block_sum(e: u32) -> u32 {
    let i = u_params.scanReadIdx + e;
    if (i >= arrayLength(&u_sums)) {
        return 0u;
    }
    return u_sums[i];
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn sum_scan(@builtin(global_invocation_id) gid: vec3<u32>,
            @builtin(local_invocation_index) l: u32,
            @builtin(workgroup_id) wid: vec3<u32>) {
    let e = 2u * gid.x;
    scan_block(l, gid.x, wid.x, block_sum(e), block_sum(e + 1u));
}

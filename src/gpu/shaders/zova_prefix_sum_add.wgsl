// zova_prefix_sum_add.wgsl
// Add stage of the prefix sums: "sum_add" adds the scanned totals of the
// level above to a level's block sums; "brick_ptr" stores each brick's
// encoding offset in its handle; "map" numbers the occupied cells, fills the
// map and stores each brick's map position. When the host binds one map word
// past the cells and one handle past the bricks, the extra handle carries the
// payload's length in x and the first failure is stored in the extra map word.

const WORKGROUP_SIZE: u32 = 256u;
const DATA_SIZE: u32 = 512u;
const EMPTY_BRICK_IDX: u32 = 0xFFFFFFFFu;
const BRICK_HANDLE_LENGTH_MASK: u32 = 0x7FFFu;

// The status codes of include/zova/gpu.h, by the same names.
const ZOVA_GPU_MAP_STATUS_OK: u32 = 0u;
const ZOVA_GPU_MAP_STATUS_BRICK_COUNT: u32 = 1u;
const ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA: u32 = 2u;

struct FrameInfo {
    size: vec3<u32>,
    numBricks: u32,
}

struct Brick {
    voxels: array<u32, 512>,
}

struct SortedBricks {
    numIntraWorkgroupsX: u32,
    numIntraWorkgroupsY: u32,
    numIntraWorkgroupsZ: u32,
    numIntra: u32,
    numPredictiveWorkgroupsX: u32,
    numPredictiveWorkgroupsY: u32,
    numPredictiveWorkgroupsZ: u32,
    numPredictive: u32,
    sortedBricks: array<u32>,
}

struct PrefixSumParams {
    scanReadIdx: u32,
    scanWriteOutIdx: u32,
    scanWriteSumIdx: u32,
    addReadIdx: u32,
    addWriteIdx: u32,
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

fn map_len() -> u32 {
    return u_frameInfo.size.x * u_frameInfo.size.y * u_frameInfo.size.z;
}

fn bitmap_words() -> u32 {
    return (map_len() + 31u) / 32u;
}

fn encoded_word(word: u32) -> u32 {
    if (word >= arrayLength(&u_encodedBuf)) {
        return 0u;
    }
    return u_encodedBuf[word];
}

fn out_value(i: u32) -> u32 {
    if (i >= arrayLength(&u_out)) {
        return 0u;
    }
    return u_out[i];
}

fn report(status: u32) {
    let statusWord = map_len();
    if (statusWord < arrayLength(&u_map) && u_map[statusWord] == ZOVA_GPU_MAP_STATUS_OK) {
        u_map[statusWord] = status;
    }
}

fn add_block_total(i: u32, total: u32) {
    if (i < arrayLength(&u_out)) {
        u_out[i] = u_out[i] + total;
    }
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn sum_add(@builtin(global_invocation_id) gid: vec3<u32>,
           @builtin(workgroup_id) wid: vec3<u32>) {
    let total = out_value(u_params.addReadIdx + wid.x);
    add_block_total(u_params.addWriteIdx + 2u * gid.x, total);
    add_block_total(u_params.addWriteIdx + 2u * gid.x + 1u, total);
}

// The encodings must fit in the payload: checked at the last brick, whose
// end is the sum of all lengths.
fn check_payload_end(e: u32, offset: u32, numBricks: u32) {
    if (e + 1u != numBricks || arrayLength(&u_brickHandles) <= numBricks) {
        return;
    }
    let word = encoded_word(bitmap_words() + e / 2u);
    let length = (word >> (16u * (e % 2u))) & BRICK_HANDLE_LENGTH_MASK;
    let end = 4u * bitmap_words() + 2u * numBricks + offset + length;
    if (end > u_brickHandles[numBricks].x) {
        report(ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA);
    }
}

fn place_brick(e: u32, numBricks: u32) {
    if (e >= numBricks || e >= arrayLength(&u_brickHandles)) {
        return;
    }
    let offset = out_value(u_params.addWriteIdx + e);
    u_brickHandles[e].w = offset;
    check_payload_end(e, offset, numBricks);
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn brick_ptr(@builtin(global_invocation_id) gid: vec3<u32>) {
    let numBricks = u_frameInfo.numBricks;
    place_brick(2u * gid.x, numBricks);
    place_brick(2u * gid.x + 1u, numBricks);
}

fn fill_word(v: u32) {
    let words = bitmap_words();
    if (v >= words) {
        return;
    }
    let mapLen = map_len();
    let numBricks = u_frameInfo.numBricks;
    let size = u_frameInfo.size;
    let bits = encoded_word(v);
    let base = out_value(u_params.addWriteIdx + v);
    var count = 0u;
    for (var i = 0u; i < 32u; i = i + 1u) {
        let m = 32u * v + i;
        if (m >= mapLen || m >= arrayLength(&u_map)) {
            break;
        }
        let index = base + count;
        if ((bits & (1u << i)) != 0u) {
            if (index >= numBricks) {
                report(ZOVA_GPU_MAP_STATUS_BRICK_COUNT);
                return;
            }
            if (index < arrayLength(&u_brickHandles)) {
                u_brickHandles[index].x = m % size.x;
                u_brickHandles[index].y = (m / size.x) % size.y;
                u_brickHandles[index].z = (m / size.x) / size.y;
            }
            count = count + 1u;
            u_map[m] = index;
        } else {
            u_map[m] = EMPTY_BRICK_IDX;
        }
    }
    if (v + 1u == words && base + count != numBricks) {
        report(ZOVA_GPU_MAP_STATUS_BRICK_COUNT);
    }
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn map(@builtin(global_invocation_id) gid: vec3<u32>) {
    fill_word(2u * gid.x);
    fill_word(2u * gid.x + 1u);
}

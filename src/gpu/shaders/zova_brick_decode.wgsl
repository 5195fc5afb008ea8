// zova_brick_decode.wgsl
// Decodes one brick per invocation: "intra" bricks on their own, "predictive"
// bricks against the previous frame (group 2). Reads stay inside the brick's
// own encoding; a damaged encoding stops its invocation. When the host binds
// one map word past the cells, it keeps the first failure of the frame.

const BRICK_DECODE_WORKGROUP_SIZE: u32 = 64u;
const EMPTY_BRICK_IDX: u32 = 0xFFFFFFFFu;
const BRICK_IDX_EMPTY: u32 = 0xFFFFFFFFu;
const BRICK_HANDLE_LENGTH_MASK: u32 = 0x7FFFu;
const BRICK_LEN: u32 = 512u;
const ALPHA_MASK: u32 = 0xFFu;

// The status codes of include/zova/gpu.h, by the same names.
const ZOVA_GPU_MAP_STATUS_OK: u32 = 0u;
const ZOVA_GPU_MAP_STATUS_BITMAP: u32 = 3u;
const ZOVA_GPU_MAP_STATUS_CENTROID: u32 = 4u;
const ZOVA_GPU_MAP_STATUS_READ_PAST_END: u32 = 5u;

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

@group(0) @binding(0) var<storage, read> u_encodedBuf: array<u32>;
@group(0) @binding(1) var<storage, read> u_brickHandles: array<vec4<u32>>;
@group(0) @binding(2) var<storage, read> u_sortedBricks: SortedBricks;

@group(1) @binding(0) var<uniform> u_frameInfo: FrameInfo;
@group(1) @binding(1) var<storage, read_write> u_map: array<u32>;
@group(1) @binding(2) var<storage, read_write> u_bricks: array<Brick>;

@group(2) @binding(0) var<uniform> u_lastFrameInfo: FrameInfo;
@group(2) @binding(1) var<storage, read_write> u_lastMap: array<u32>;
@group(2) @binding(2) var<storage, read_write> u_lastBricks: array<Brick>;

// The read position within the payload and the end of the brick's encoding.
struct Reader {
    pos: u32,
    end: u32,
    failed: bool,
}

fn report(status: u32) {
    let statusWord = u_frameInfo.size.x * u_frameInfo.size.y * u_frameInfo.size.z;
    if (statusWord < arrayLength(&u_map) && u_map[statusWord] == ZOVA_GPU_MAP_STATUS_OK) {
        u_map[statusWord] = status;
    }
}

fn read_byte(r: ptr<function, Reader>) -> u32 {
    if ((*r).pos >= (*r).end) {
        (*r).failed = true;
        return 0u;
    }
    let word = (*r).pos / 4u;
    let shift = 8u * ((*r).pos % 4u);
    (*r).pos = (*r).pos + 1u;
    return (u_encodedBuf[word] >> shift) & 0xFFu;
}

// Opens brick j's encoding: it starts after the bitmap and the handles, at
// the offset in its handle, and ends at its length or the payload's end.
fn open_brick(j: u32) -> Reader {
    let size = u_frameInfo.size;
    let words = (size.x * size.y * size.z + 31u) / 32u;
    let start = 4u * words + 2u * u_frameInfo.numBricks + u_brickHandles[j].w;
    let handleWord = u_encodedBuf[min(words + j / 2u, arrayLength(&u_encodedBuf) - 1u)];
    let length = (handleWord >> (16u * (j % 2u))) & BRICK_HANDLE_LENGTH_MASK;
    var r: Reader;
    r.pos = start;
    r.end = min(start + length, 4u * arrayLength(&u_encodedBuf));
    r.failed = false;
    return r;
}

fn brick_ok(j: u32) -> bool {
    return j < u_frameInfo.numBricks && j < arrayLength(&u_bricks) &&
           j < arrayLength(&u_brickHandles);
}

fn decode_intra(j: u32) {
    var r = open_brick(j);
    var v = 0u;
    loop {
        if (v >= BRICK_LEN) {
            break;
        }
        let run = read_byte(&r);
        let length = run & 0x7Fu;
        if (r.failed) {
            report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
            return;
        }
        if (length == 0u || v + length > BRICK_LEN) {
            report(ZOVA_GPU_MAP_STATUS_BITMAP);
            return;
        }
        var value = 0u;
        if ((run & 0x80u) != 0u) {
            value = 0xFFu;
        }
        for (var i = 0u; i < length; i = i + 1u) {
            u_bricks[j].voxels[v + i] = value;
        }
        v = v + length;
    }
    if (v != BRICK_LEN) {
        report(ZOVA_GPU_MAP_STATUS_BITMAP);
        return;
    }

    var centroids: array<u32, 256>;
    let n = read_byte(&r);
    for (var c = 0u; c < n; c = c + 1u) {
        let red = read_byte(&r);
        let green = read_byte(&r);
        let blue = read_byte(&r);
        centroids[c] = (red << 24u) | (green << 16u) | (blue << 8u);
    }
    if (r.failed) {
        report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
        return;
    }
    for (var i = 0u; i < BRICK_LEN; i = i + 1u) {
        let voxel = u_bricks[j].voxels[i];
        if ((voxel & ALPHA_MASK) == 0u) {
            continue;
        }
        let a = read_byte(&r);
        if (r.failed) {
            report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
            return;
        }
        if (a >= n) {
            report(ZOVA_GPU_MAP_STATUS_CENTROID);
            return;
        }
        u_bricks[j].voxels[i] = voxel | centroids[a];
    }
}

// The voxel of the previous frame at a voxel position, or 0 outside its map
// and in empty cells.
fn last_voxel(p: vec3<i32>) -> u32 {
    let size = vec3<i32>(u_lastFrameInfo.size);
    let sb = vec3<i32>(p.x >> 3u, p.y >> 3u, p.z >> 3u);
    if (any(sb < vec3<i32>(0)) || any(sb >= size)) {
        return 0u;
    }
    let cell = u32(sb.x) + u32(size.x) * (u32(sb.y) + u32(size.y) * u32(sb.z));
    if (cell >= arrayLength(&u_lastMap)) {
        return 0u;
    }
    let index = u_lastMap[cell];
    if (index == BRICK_IDX_EMPTY || index >= arrayLength(&u_lastBricks)) {
        return 0u;
    }
    let local = vec3<u32>(p - sb * 8);
    return u_lastBricks[index].voxels[local.x + 8u * local.y + 64u * local.z];
}

fn decode_predictive(j: u32) {
    var r = open_brick(j);
    let mx = i32(read_byte(&r)) - 128;
    let my = i32(read_byte(&r)) - 128;
    let mz = i32(read_byte(&r)) - 128;
    if (r.failed) {
        report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
        return;
    }
    let handle = u_brickHandles[j];
    let origin = vec3<i32>(handle.xyz) * 8 + vec3<i32>(mx, my, mz);

    // Gather source brick by source brick (z, then y, then x), and within
    // each by z, then y, then x: the order of the source colour list.
    var list: array<u32, 512>;
    var listCount = 0u;
    let first = origin & vec3<i32>(7);
    let split = vec3<i32>(8) - first;
    let halves = vec3<u32>(select(vec3<u32>(2u), vec3<u32>(1u), first == vec3<i32>(0)));
    for (var hz = 0u; hz < halves.z; hz = hz + 1u) {
        let z0 = select(split.z, 0, hz == 0u);
        let z1 = select(8, split.z, hz == 0u && halves.z == 2u);
        for (var hy = 0u; hy < halves.y; hy = hy + 1u) {
            let y0 = select(split.y, 0, hy == 0u);
            let y1 = select(8, split.y, hy == 0u && halves.y == 2u);
            for (var hx = 0u; hx < halves.x; hx = hx + 1u) {
                let x0 = select(split.x, 0, hx == 0u);
                let x1 = select(8, split.x, hx == 0u && halves.x == 2u);
                for (var z = z0; z < z1; z = z + 1) {
                    for (var y = y0; y < y1; y = y + 1) {
                        for (var x = x0; x < x1; x = x + 1) {
                            let voxel = last_voxel(origin + vec3<i32>(x, y, z));
                            let i = u32(x + 8 * y + 64 * z);
                            if ((voxel & ALPHA_MASK) != 0u) {
                                u_bricks[j].voxels[i] = voxel;
                                list[listCount] = voxel;
                                listCount = listCount + 1u;
                            } else {
                                u_bricks[j].voxels[i] = 0u;
                            }
                        }
                    }
                }
            }
        }
    }

    var v = 0u;
    loop {
        if (v >= BRICK_LEN) {
            break;
        }
        let run = read_byte(&r);
        if (r.failed) {
            report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
            return;
        }
        let length = run & 0x7Fu;
        if ((run & 0x80u) != 0u) {
            if (v + length > BRICK_LEN) {
                report(ZOVA_GPU_MAP_STATUS_BITMAP);
                return;
            }
            for (var i = 0u; i < length; i = i + 1u) {
                u_bricks[j].voxels[v + i] = u_bricks[j].voxels[v + i] ^ 0xFFu;
            }
        }
        v = v + length;
    }
    if (v != BRICK_LEN) {
        report(ZOVA_GPU_MAP_STATUS_BITMAP);
        return;
    }

    var deltas: array<vec3<i32>, 256>;
    let n = read_byte(&r);
    for (var c = 0u; c < n; c = c + 1u) {
        var d = vec3<i32>(i32(read_byte(&r)), i32(read_byte(&r)), i32(read_byte(&r)));
        let sign = read_byte(&r);
        if ((sign & 1u) != 0u) {
            d.x = -d.x;
        }
        if ((sign & 2u) != 0u) {
            d.y = -d.y;
        }
        if ((sign & 4u) != 0u) {
            d.z = -d.z;
        }
        deltas[c] = d;
    }
    if (r.failed) {
        report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
        return;
    }
    var k = 0u;
    for (var i = 0u; i < BRICK_LEN; i = i + 1u) {
        let voxel = u_bricks[j].voxels[i];
        if ((voxel & ALPHA_MASK) == 0u) {
            continue;
        }
        let a = read_byte(&r);
        if (r.failed) {
            report(ZOVA_GPU_MAP_STATUS_READ_PAST_END);
            return;
        }
        if (a >= n) {
            report(ZOVA_GPU_MAP_STATUS_CENTROID);
            return;
        }
        var reference = voxel;
        if (voxel == 0xFFu) {
            reference = 0u;
            if (listCount > 0u) {
                reference = list[min(k, listCount - 1u)];
            }
        }
        let base = vec3<i32>(i32((reference >> 24u) & 0xFFu), i32((reference >> 16u) & 0xFFu),
                             i32((reference >> 8u) & 0xFFu));
        let c = vec3<u32>(clamp(base + deltas[a], vec3<i32>(0), vec3<i32>(255)));
        u_bricks[j].voxels[i] = (c.x << 24u) | (c.y << 16u) | (c.z << 8u) | 0xFFu;
        k = k + 1u;
    }
}

@compute @workgroup_size(BRICK_DECODE_WORKGROUP_SIZE)
fn intra(@builtin(global_invocation_id) gid: vec3<u32>) {
    let id = gid.x;
    if (id >= u_sortedBricks.numIntra || id >= arrayLength(&u_sortedBricks.sortedBricks)) {
        return;
    }
    let j = u_sortedBricks.sortedBricks[id];
    if (brick_ok(j)) {
        decode_intra(j);
    }
}

@compute @workgroup_size(BRICK_DECODE_WORKGROUP_SIZE)
fn predictive(@builtin(global_invocation_id) gid: vec3<u32>) {
    let id = gid.x;
    let numBricks = u_frameInfo.numBricks;
    if (id >= u_sortedBricks.numPredictive || id >= numBricks) {
        return;
    }
    let slot = numBricks - 1u - id;
    if (slot >= arrayLength(&u_sortedBricks.sortedBricks)) {
        return;
    }
    let j = u_sortedBricks.sortedBricks[slot];
    if (brick_ok(j)) {
        decode_predictive(j);
    }
}

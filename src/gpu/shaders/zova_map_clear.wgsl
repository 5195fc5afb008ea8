// zova_map_clear.wgsl
// Empties the map of a frame: one cell per invocation. Large maps may be
// dispatched in two dimensions; rows follow each other along x.

const WORKGROUP_SIZE: u32 = 256u;
const EMPTY_BRICK_IDX: u32 = 0xFFFFFFFFu;

struct FrameInfo {
    size: vec3<u32>,
    numBricks: u32,
}

struct Brick {
    voxels: array<u32, 512>,
}

@group(0) @binding(0) var<uniform> u_frameInfo: FrameInfo;
@group(0) @binding(1) var<storage, read_write> u_map: array<u32>;
@group(0) @binding(2) var<storage, read_write> u_bricks: array<Brick>;

@compute @workgroup_size(WORKGROUP_SIZE)
fn main(@builtin(global_invocation_id) gid: vec3<u32>,
        @builtin(num_workgroups) numWorkgroups: vec3<u32>) {
    let i = gid.x + gid.y * numWorkgroups.x * WORKGROUP_SIZE;
    let mapLen = u_frameInfo.size.x * u_frameInfo.size.y * u_frameInfo.size.z;
    if (i < mapLen && i < arrayLength(&u_map)) {
        u_map[i] = EMPTY_BRICK_IDX;
    }
}

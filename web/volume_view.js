// Draws a decoded frame straight from its GPU map and bricks. Perspective
// view: a ray per pixel marched through the brick map, skipping empty
// bricks whole and stepping voxel by voxel through occupied ones, shaded by
// the face it hits. Flat view: the projection of render(view, flat=True),
// one pixel per voxel, each showing the nearest filled voxel's colour.
export const FLAT_VIEWS = ['front', 'back', 'left', 'right', 'top', 'bottom'];

const SHADER = /* wgsl */ `
struct View {
  camPos: vec3f, tanHalfFov: f32,
  forward: vec3f, aspect: f32,
  right: vec3f, flatView: u32,
  up: vec3f, flat: u32,
  dims: vec3u, pad: u32,
}
@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var<storage, read> map: array<u32>;
@group(0) @binding(2) var<storage, read> bricks: array<u32>;

const EMPTY = 0xFFFFFFFFu;

@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4f(p * 2.0 - 1.0, 0.0, 1.0);
}

fn brick_of(v: vec3u) -> u32 {
  let size = view.dims / 8u;
  let b = v >> vec3u(3u);
  return map[b.x + size.x * (b.y + size.y * b.z)];
}

fn voxel(v: vec3u) -> u32 {
  let j = brick_of(v);
  if (j == EMPTY) { return 0u; }
  let l = v & vec3u(7u);
  return bricks[j * 512u + l.x + 8u * l.y + 64u * l.z];
}

fn rgb(v: u32) -> vec3f {
  return vec3f(f32(v >> 24u), f32((v >> 16u) & 255u), f32((v >> 8u) & 255u)) / 255.0;
}

// The voxel at depth d of pixel (c, r) in a flat view (see frame_render.hpp).
fn flat_voxel(c: u32, r: u32, d: u32) -> vec3u {
  let D = view.dims;
  switch (view.flatView) {
    case 0u: { return vec3u(c, D.y - 1u - r, d); }
    case 1u: { return vec3u(D.x - 1u - c, D.y - 1u - r, D.z - 1u - d); }
    case 2u: { return vec3u(d, D.y - 1u - r, D.z - 1u - c); }
    case 3u: { return vec3u(D.x - 1u - d, D.y - 1u - r, c); }
    case 4u: { return vec3u(c, D.y - 1u - d, D.z - 1u - r); }
    default: { return vec3u(c, d, r); }
  }
}

fn flat_extent() -> u32 {
  switch (view.flatView) {
    case 0u, 1u: { return view.dims.z; }
    case 2u, 3u: { return view.dims.x; }
    default: { return view.dims.y; }
  }
}

// Where a ray leaves the box [lo, hi], and across which axis.
fn exit_of(ro: vec3f, inv: vec3f, lo: vec3f, hi: vec3f) -> vec2f {
  let t = (select(lo, hi, inv > vec3f(0.0)) - ro) * inv;
  if (t.x <= t.y && t.x <= t.z) { return vec2f(t.x, 0.0); }
  if (t.y <= t.z) { return vec2f(t.y, 1.0); }
  return vec2f(t.z, 2.0);
}

fn shaded(px: vec2f, size: vec2f) -> vec4f {
  let ndc = vec2f(px.x / size.x * 2.0 - 1.0, 1.0 - px.y / size.y * 2.0);
  let rd = normalize(view.forward + ndc.x * view.tanHalfFov * view.aspect * view.right +
                     ndc.y * view.tanHalfFov * view.up);
  let ro = view.camPos;
  let dims = vec3f(view.dims);
  let inv = 1.0 / select(rd, vec3f(1e-9), abs(rd) < vec3f(1e-9));
  let t0 = (vec3f(0.0) - ro) * inv;
  let t1 = (dims - ro) * inv;
  let tEnter = max(max(min(t0.x, t1.x), min(t0.y, t1.y)), max(min(t0.z, t1.z), 0.0));
  let tExit = min(min(max(t0.x, t1.x), max(t0.y, t1.y)), max(t0.z, t1.z));
  let background = vec4f(mix(vec3f(0.08, 0.09, 0.12), vec3f(0.18, 0.2, 0.26), px.y / size.y), 1.0);
  if (tEnter >= tExit) { return background; }
  var t = tEnter + 1e-4;
  var axis = -1.0;
  // Entering the box: the face of entry is the first normal.
  if (tEnter > 0.0) {
    let tn = min(t0, t1);
    axis = select(select(2.0, 1.0, tn.y >= tn.z), 0.0, tn.x >= tn.y && tn.x >= tn.z);
  }
  for (var i = 0u; i < 4096u; i++) {
    if (t >= tExit) { break; }
    let v = vec3u(clamp(floor(ro + rd * t), vec3f(0.0), dims - 1.0));
    var lo: vec3f;
    var hi: vec3f;
    if (brick_of(v) == EMPTY) {
      lo = vec3f(v & vec3u(~7u));
      hi = lo + 8.0;
    } else {
      let value = voxel(v);
      if ((value & 255u) != 0u) {
        var n = vec3f(0.0, 1.0, 0.0);
        if (axis >= 0.0) {
          let a = u32(axis);
          n = vec3f(0.0);
          n[a] = -sign(rd[a]);
        }
        let light = normalize(vec3f(-0.5, 0.8, 0.6));
        let shade = 0.35 + 0.65 * max(dot(n, light), 0.0);
        return vec4f(rgb(value) * shade, 1.0);
      }
      lo = vec3f(v);
      hi = lo + 1.0;
    }
    let e = exit_of(ro, inv, lo, hi);
    axis = e.y;
    t = max(e.x, t) + 1e-4;
  }
  return background;
}

@fragment fn fs(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  if (view.flat == 0u) {
    return shaded(pos.xy, vec2f(f32(view.pad & 0xFFFFu), f32(view.pad >> 16u)));
  }
  let c = u32(pos.x);
  let r = u32(pos.y);
  let extent = flat_extent();
  for (var d = 0u; d < extent; d++) {
    let v = voxel(flat_voxel(c, r, d));
    if ((v & 255u) != 0u) { return vec4f(rgb(v), 1.0); }
  }
  return vec4f(0.0);
}
`;

export class VolumeView {
  constructor(device, canvas) {
    this.device = device;
    this.canvas = canvas;
    this.context = canvas.getContext('webgpu');
    this.format = navigator.gpu.getPreferredCanvasFormat();
    this.context.configure({ device, format: this.format, alphaMode: 'premultiplied' });
    const module = device.createShaderModule({ label: 'ZOVA volume view', code: SHADER });
    this.pipeline = device.createRenderPipeline({
      layout: 'auto',
      vertex: { module, entryPoint: 'vs' },
      fragment: { module, entryPoint: 'fs', targets: [{ format: this.format }] },
    });
    this.uniform = device.createBuffer({ size: 80, usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST });
    // Orbit camera around the volume's centre.
    this.yaw = 0.6;
    this.pitch = 0.35;
    this.distance = 2.2;
    this.flatView = -1;
  }

  // Draws `frame` (from decodeFrameOnGpu); dims in voxels.
  draw(frame, dims) {
    if (!frame) return;
    const { device, canvas } = this;
    const u = new ArrayBuffer(80);
    const f = new Float32Array(u);
    const w = new Uint32Array(u);
    const centre = dims.map((d) => d / 2);
    const radius = Math.hypot(...dims) / 2;
    const cp = Math.cos(this.pitch), sp = Math.sin(this.pitch);
    const back = [Math.sin(this.yaw) * cp, sp, Math.cos(this.yaw) * cp];
    const cam = centre.map((c, i) => c + back[i] * radius * this.distance);
    const forward = back.map((b) => -b);
    const right = normalize(cross(forward, [0, 1, 0]));
    const up = cross(right, forward);
    f.set([...cam, Math.tan((40 * Math.PI) / 360)], 0);
    f.set([...forward, canvas.width / canvas.height], 4);
    f.set(right, 8);
    w[11] = Math.max(this.flatView, 0);
    f.set(up, 12);
    w[15] = this.flatView >= 0 ? 1 : 0;
    w.set(dims, 16);
    w[19] = (canvas.width & 0xffff) | (canvas.height << 16);
    device.queue.writeBuffer(this.uniform, 0, u);
    const group = device.createBindGroup({
      layout: this.pipeline.getBindGroupLayout(0),
      entries: [
        { binding: 0, resource: { buffer: this.uniform } },
        { binding: 1, resource: { buffer: frame.map } },
        { binding: 2, resource: { buffer: frame.bricks } },
      ],
    });
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginRenderPass({ colorAttachments: [{
      view: this.context.getCurrentTexture().createView(),
      loadOp: 'clear', storeOp: 'store', clearValue: { r: 0, g: 0, b: 0, a: 0 },
    }] });
    pass.setPipeline(this.pipeline);
    pass.setBindGroup(0, group);
    pass.draw(3);
    pass.end();
    device.queue.submit([encoder.finish()]);
  }
}

function cross(a, b) {
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}

function normalize(v) {
  const l = Math.hypot(...v);
  return v.map((x) => x / l);
}

// The picture size of a flat view, in pixels (see frame_render.hpp).
export function flatSize(view, [X, Y, Z]) {
  return { front: [X, Y], back: [X, Y], left: [Z, Y], right: [Z, Y], top: [X, Z], bottom: [X, Z] }[view];
}

// The library's five WGSL shaders, fetched at run time from src/gpu/shaders/
// (the files the native library compiles in), and the layouts and compute
// pipelines built from them, once per device.

const SHADER_DIR = new URL('../src/gpu/shaders/', import.meta.url);
const cache = new WeakMap(); // device -> Promise of pipelines

async function fetchText(base, name) {
  const response = await fetch(new URL(name, base));
  if (!response.ok) throw new Error(`failed to load shader ${name}: HTTP ${response.status}`);
  return response.text();
}

function layout(device, label, types) {
  return device.createBindGroupLayout({
    label,
    entries: types.map((type, binding) => ({
      binding, visibility: GPUShaderStage.COMPUTE, buffer: { type },
    })),
  });
}

async function build(device, base) {
  const names = ['zova_range_decode.wgsl', 'zova_prefix_sum_scan.wgsl', 'zova_prefix_sum_add.wgsl',
    'zova_brick_decode.wgsl', 'zova_map_clear.wgsl'];
  const [rangeSrc, scanSrc, addSrc, brickSrc, clearSrc] =
    await Promise.all(names.map((n) => fetchText(base, n)));
  const ro = 'read-only-storage', rw = 'storage', uni = 'uniform';
  const L = {
    rangeDecoding: layout(device, 'Range Decoding Bind Layout', [ro, ro, rw, ro]),
    frame: layout(device, 'Frame Bind Layout', [uni, rw, rw]),
    decoder: layout(device, 'Decoder Bind Layout', [ro, rw, rw]),
    decoderReadonly: layout(device, 'Decoder Readonly Bind Layout', [ro, ro, ro]),
    prefixSum: layout(device, undefined, [uni, rw, rw]),
  };
  const pipelineLayout = (label, groups) =>
    device.createPipelineLayout({ label, bindGroupLayouts: groups });
  const module = (label, code) => device.createShaderModule({ label, code });
  const rangeLayout = pipelineLayout('Range Decoding Pipeline Layout', [L.rangeDecoding]);
  const scanLayout = pipelineLayout('Prefix Sum Pipeline Layout', [L.decoder, L.frame, L.prefixSum]);
  const brickLayout = pipelineLayout('Brick Decode Pipeline Layout',
    [L.decoderReadonly, L.frame, L.frame]);
  const clearLayout = pipelineLayout('Frame Clear Pipeline Layout', [L.frame]);
  const rangeModule = module('Range Decoding', rangeSrc);
  const scanModule = module('Prefix Sum Scan Module', scanSrc);
  const addModule = module('Prefix Sum Add Module', addSrc);
  const brickModule = module('Brick Decode', brickSrc);
  const clearModule = module('Map Clear', clearSrc);
  const pipeline = (pl, mod, entryPoint) =>
    device.createComputePipelineAsync({ layout: pl, compute: { module: mod, entryPoint } });
  device.pushErrorScope('validation');
  const made = await Promise.all([
    pipeline(rangeLayout, rangeModule, 'main'),
    pipeline(scanLayout, scanModule, 'brick_ptr'),
    pipeline(scanLayout, scanModule, 'map'),
    pipeline(scanLayout, scanModule, 'sum_scan'),
    pipeline(scanLayout, addModule, 'brick_ptr'),
    pipeline(scanLayout, addModule, 'map'),
    pipeline(scanLayout, addModule, 'sum_add'),
    pipeline(brickLayout, brickModule, 'intra'),
    pipeline(brickLayout, brickModule, 'predictive'),
    pipeline(clearLayout, clearModule, 'main'),
  ]);
  const error = await device.popErrorScope();
  if (error) throw new Error(`failed to create the ZOVA compute pipelines: ${error.message}`);
  const [rangeDecoding, scanBrickPtr, scanMap, scanSum, addBrickPtr, addMap, addSum,
    brickIntra, brickPredictive, mapClear] = made;
  return {
    layouts: L,
    rangeDecoding, scanBrickPtr, scanMap, scanSum, addBrickPtr, addMap, addSum,
    brickIntra, brickPredictive, mapClear,
  };
}

// The pipelines of `device`; `shaderBase` overrides where the shaders are
// fetched from (a URL of the folder, ending in '/').
export function zovaPipelines(device, shaderBase = SHADER_DIR) {
  let pipelines = cache.get(device);
  if (!pipelines) {
    pipelines = build(device, shaderBase);
    cache.set(device, pipelines);
  }
  return pipelines;
}

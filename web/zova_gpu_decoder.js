// Decodes the frames of a .zova file on a WebGPU device with the library's
// shaders, through the host sequence of the native GPU frame decoder: range
// decoding, map clear, the prefix sums of the map and of the brick offsets,
// intra and predictive brick decoding, two GPU frames alternating as target
// and reference. The shaders report failures in status words after the
// payload and the map, read after every frame, so a damaged stream fails
// with the CPU decoder's message instead of yielding a wrong frame.
import { ZOVA_ERROR, ZovaError, fail, firstFrameToDecode } from './zova_file.js';
import { zovaPipelines } from './zova_gpu_pipelines.js';

const BRICK_BYTES = 2048;
const HANDLE_BYTES = 16; // vec4<u32>
const SORTED_HEADER = 32; // the eight counts before the sorted bricks
const PARAMS_SLICE = 256; // a uniform binding offset every device accepts
const PARAMS_BYTES = 32; // PrefixSumParams, 20 bytes, bound padded
const SCAN_BLOCK = 512;
const MAX_SCAN_LEVELS = 4;
const MAP_CLEAR_WORKGROUP = 256;
const RC_WORKGROUP = 32;
const MIN_BRICK_ENCODING = 6; // five runs, then a centroid count
const FREQ_TABLE_BYTES = 514;
const HEADER_BYTES = 518;
const GROUP_SIZE = 2048n;
const MAP_MISMATCH = 'invalid ZOVA file - given number of bricks did not match contents of map';
const RC_FAILED = 'failed to range code decode frame';
const BRICK_FAILED = 'error while decoding brick';
const U = GPUBufferUsage;

// The status codes that the shaders write, named and valued as in
// include/zova/gpu.h.
const ZOVA_GPU_RC_STATUS_OK = 0;
const ZOVA_GPU_RC_STATUS_ZERO_RANGE = 1;
const ZOVA_GPU_RC_STATUS_EARLY_END = 2;
const ZOVA_GPU_RC_STATUS_OVERRUN = 3;
const ZOVA_GPU_MAP_STATUS_OK = 0;
const ZOVA_GPU_MAP_STATUS_BRICK_COUNT = 1;
const ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA = 2;
const ZOVA_GPU_MAP_STATUS_BITMAP = 3;
const ZOVA_GPU_MAP_STATUS_CENTROID = 4;
const ZOVA_GPU_MAP_STATUS_READ_PAST_END = 5;

// The words read back after every frame, 4 bytes each, in this order.
const RC_STATUS_WORD = 0;
const MAP_STATUS_WORD = 1;
const NUM_PREDICTIVE_WORD = 2;
const STATUS_WORDS = 4;

// Per failing status code, as the native GPU frame decoder reports it
// (src/gpu/gpu_status_failures.hpp): the CPU decoder's status and message for
// the same damage, then the line it logs after that, if any.
const RC_STATUS_FAILURES = {
  [ZOVA_GPU_RC_STATUS_ZERO_RANGE]: [ZOVA_ERROR.INVALID_INPUT,
    'invalid frequency table: decoded a symbol of frequency 0', RC_FAILED],
  [ZOVA_GPU_RC_STATUS_EARLY_END]: [ZOVA_ERROR.INVALID_INPUT, 'not enough data decoded', RC_FAILED],
  [ZOVA_GPU_RC_STATUS_OVERRUN]: [ZOVA_ERROR.INVALID_INPUT,
    'trying to write past end of decompressed buffer', RC_FAILED],
};
const MAP_STATUS_FAILURES = {
  [ZOVA_GPU_MAP_STATUS_BRICK_COUNT]: [ZOVA_ERROR.INVALID_INPUT, MAP_MISMATCH, null],
  [ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA]: [ZOVA_ERROR.INVALID_INPUT,
    'invalid ZOVA file - not enough data present', null],
  [ZOVA_GPU_MAP_STATUS_BITMAP]: [ZOVA_ERROR.INVALID_INPUT,
    'brick bitmap decoding had incorrect number of voxels, possibly corrupted data', BRICK_FAILED],
  [ZOVA_GPU_MAP_STATUS_CENTROID]: [ZOVA_ERROR.INVALID_INPUT, 'out of bounds centroid index',
    BRICK_FAILED],
  [ZOVA_GPU_MAP_STATUS_READ_PAST_END]: [ZOVA_ERROR.FILE_READ, 'trying to read past end of buffer',
    BRICK_FAILED],
};

const round4 = (n) => Math.ceil(n / 4) * 4;

function u64(bytes, at) {
  return new DataView(bytes.buffer, bytes.byteOffset + at, 8).getBigUint64(0, true);
}

// The stream's header and group table, checked in the CPU range decoder's
// order and with its messages; then what the shader needs on top.
function parseStream(stream) {
  const size = stream.length;
  if (size < HEADER_BYTES) throw fail(ZOVA_ERROR.FILE_READ, 'trying to read past end of buffer');
  const dv = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
  const groups = dv.getUint32(FREQ_TABLE_BYTES, true);
  if (HEADER_BYTES + 16 * groups > size)
    throw fail(ZOVA_ERROR.FILE_READ, 'trying to seek past end of buffer');
  const starts = [];
  const lengths = [];
  let sum = 0n;
  for (let g = 0; g < groups; g++) {
    starts.push(u64(stream, HEADER_BYTES + 16 * g));
    const length = u64(stream, HEADER_BYTES + 16 * g + 8);
    if (length > (1n << 64n) - 1n - sum)
      throw fail(ZOVA_ERROR.INVALID_INPUT, 'group decoded lengths overflow');
    sum += length;
    lengths.push(length);
  }
  if (groups === 0) return { groups, decoded: 0 };
  if (sum > BigInt(groups) * GROUP_SIZE)
    throw fail(ZOVA_ERROR.OUT_OF_MEMORY, 'decoded length larger than the groups can hold');
  const bigSize = BigInt(size);
  for (let g = 0; g < groups; g++) {
    const end = g + 1 < groups ? starts[g + 1] : bigSize;
    if (starts[g] > bigSize || end > bigSize || end <= starts[g])
      throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid group start/end position');
  }
  // The model is rebuilt in 16 bits, as both decoders rebuild it.
  const table = new Uint32Array(259);
  let cumulative = 0;
  for (let s = 0; s < 257; s++) {
    table[1 + s] = cumulative;
    cumulative = (cumulative + dv.getUint16(2 * s, true)) & 0xffff;
  }
  table[258] = cumulative;
  table[0] = cumulative; // total
  if (cumulative === 0) throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid frequency table: total is 0');

  // A coded symbol takes at most four bytes, so the last group ends within
  // 8 bytes per decoded byte of its start: the bytes after it stay home.
  let streamLen = size;
  const last = starts[groups - 1], lastLength = lengths[groups - 1];
  if (last < bigSize && lastLength < bigSize) {
    const bound = last + 8n * (lastLength + 1n) + 16n;
    if (bound < bigSize) streamLen = Number(bound);
  }
  const infos = new Uint32Array(4 * groups);
  let p = 0;
  for (let g = 0; g < groups; g++) {
    if (p % 4 !== 0)
      throw fail(ZOVA_ERROR.INVALID_INPUT, 'decoded positions must be aligned to 4 bytes');
    const start = Number(starts[g]);
    const end = g + 1 < groups ? Number(starts[g + 1]) : streamLen;
    infos.set([start, end - start, p, Number(lengths[g])], 4 * g);
    p += Number(lengths[g]);
  }
  if (round4(p) + 4 >= 2 ** 32)
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'decoded buffer must have size less than UINT32_MAX');
  return { groups, decoded: p, freqTable: table, infos, streamLen };
}

// The levels of a multi-level prefix sum: each level's block totals are
// scanned again until one workgroup suffices; every level owns 512 words per
// workgroup in both the scan output and the block totals, at one offset.
function planScan(elements) {
  const levels = [];
  let offset = 0;
  for (;;) {
    const blocks = Math.ceil(elements / SCAN_BLOCK);
    levels.push({ blocks, offset });
    offset += blocks * SCAN_BLOCK;
    if (blocks <= 1 || levels.length === MAX_SCAN_LEVELS) break;
    elements = blocks;
  }
  return { levels, words: offset };
}

// The dispatches of one scan with its add stage, in order, with their
// PrefixSumParams (scanRead, scanWriteOut, scanWriteSum, addRead, addWrite).
function scanDispatches(p, scan, add, plan) {
  const L = plan.levels;
  const out = [{ pipeline: scan, workgroups: L[0].blocks, params: [0, L[0].offset, L[0].offset, 0, 0] }];
  for (let k = 1; k < L.length; k++)
    out.push({ pipeline: p.scanSum, workgroups: L[k].blocks,
      params: [L[k - 1].offset, L[k].offset, L[k].offset, 0, 0] });
  for (let k = L.length - 2; k >= 0; k--)
    out.push({ pipeline: p.addSum, workgroups: L[k].blocks,
      params: [0, 0, 0, L[k + 1].offset, L[k].offset] });
  out.push({ pipeline: add, workgroups: L[0].blocks, params: [0, 0, 0, 0, L[0].offset] });
  return out;
}

// The failure of one status word by its table, or null for success; a code
// past the table's last (`last`), which no shader writes, reads as the last.
function statusFailure(table, last, word) {
  const entry = table[Math.min(word, last)];
  if (!entry) return null;
  const [status, message, context] = entry;
  return new ZovaError(status, context ? [message, context] : [message]);
}

// The failure that the status words announce, with the CPU decoder's lines.
function statusError(words, predictive) {
  const rc = statusFailure(RC_STATUS_FAILURES, ZOVA_GPU_RC_STATUS_OVERRUN, words[RC_STATUS_WORD]);
  if (rc) return rc;
  // In the CPU decoder's order: the map, the handles' codecs, the data's
  // length, then the bricks.
  const map = words[MAP_STATUS_WORD];
  if (map !== ZOVA_GPU_MAP_STATUS_BRICK_COUNT && !predictive && words[NUM_PREDICTIVE_WORD] !== 0)
    return fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - predictive brick in an I-frame');
  return statusFailure(MAP_STATUS_FAILURES, ZOVA_GPU_MAP_STATUS_READ_PAST_END, map);
}

export class GpuFrameDecoder {
  static async create(device, file, shaderBase) {
    const pipelines = await zovaPipelines(device, shaderBase);
    return new GpuFrameDecoder(device, pipelines, file);
  }

  constructor(device, pipelines, file) {
    this.device = device;
    this.p = pipelines;
    this.file = file;
    this.size = [file.width / 8, file.height / 8, file.depth / 8];
    this.mapLen = this.size[0] * this.size[1] * this.size[2];
    this.bitmapWords = Math.ceil(this.mapLen / 32);
    this.maxBinding = device.limits.maxStorageBufferBindingSize;
    this.maxWorkgroups = device.limits.maxComputeWorkgroupsPerDimension;
    if (4 * (this.mapLen + 1) > this.maxBinding)
      throw fail(ZOVA_ERROR.GPU, 'frame map is too large for GPU decoding; decode the file on the CPU');
    this.lost = false;
    device.lost.then(() => { this.lost = true; });
    const storage = U.STORAGE | U.COPY_DST | U.COPY_SRC;
    const buffer = (size, usage, label) => device.createBuffer({ size, usage, label });
    this.frames = [0, 1].map(() => {
      const f = {
        info: buffer(16, U.UNIFORM | U.COPY_DST, 'ZOVA GPU Frame Info'),
        map: buffer(4 * (this.mapLen + 1), storage, 'ZOVA GPU Frame Map'),
        bricks: buffer(BRICK_BYTES, storage, 'ZOVA GPU Frame Bricks'),
        numBricks: 0,
        frameIdx: -1,
      };
      device.queue.writeBuffer(f.info, 0, new Uint32Array([...this.size, 0]));
      return f;
    });
    this.current = -1;
    const input = U.STORAGE | U.COPY_DST;
    this.rc = {
      input: buffer(2048, input, 'Range Decoding Input Buffer'),
      output: buffer(2048, input | U.COPY_SRC, 'Range Decoding Output Buffer'),
      groupInfo: buffer(1024, input, 'Range Decoding Group Info Buffer'),
      frequency: buffer(1036, input, 'Range Decoding Frequency Buffer'),
    };
    this.handles = buffer(32, storage, 'ZOVA GPU Brick Handles');
    this.sorted = buffer(64, storage | U.INDIRECT, 'ZOVA GPU Sorted Bricks');
    this.scanOut = buffer(2048, storage, 'ZOVA GPU Scan Output');
    this.scanSums = buffer(2048, storage, 'ZOVA GPU Scan Sums');
    this.params = buffer(2048, U.UNIFORM | U.COPY_DST, 'ZOVA GPU Scan Params');
    this.status = buffer(4 * STATUS_WORDS, U.MAP_READ | U.COPY_DST, 'ZOVA GPU Status');
    this.readBack = buffer(2048, U.MAP_READ | U.COPY_DST, 'ZOVA GPU Frame Read-back');
    this.queue = Promise.resolve();
  }

  // Buffers only grow, by doubling; contents are not kept.
  grow(owner, key, minSize) {
    const old = owner[key];
    if (old.size >= minSize) return;
    let size = old.size;
    while (size < minSize) size *= 2;
    owner[key] = this.device.createBuffer({ size, usage: old.usage, label: old.label });
    old.destroy();
  }

  destroy() {
    for (const f of this.frames) for (const b of [f.info, f.map, f.bricks]) b.destroy();
    for (const b of Object.values(this.rc)) b.destroy();
    for (const b of [this.handles, this.sorted, this.scanOut, this.scanSums, this.params,
      this.status, this.readBack]) b.destroy();
  }

  // Calls run one at a time: they share the buffers.
  #serial(work) {
    const run = this.queue.then(work, work);
    this.queue = run.catch(() => {});
    return run;
  }

  // Decodes frame k, first decoding whatever frames it depends on that are
  // not already on the GPU: from the nearest I-frame, or on from the frame
  // held, as the native decoder's cursor does.
  decode(k) {
    return this.#serial(async () => {
      if (!Number.isInteger(k) || k < 0 || k >= this.file.frameCount)
        throw new RangeError('frame index out of range');
      if (this.lost)
        throw fail(ZOVA_ERROR.GPU, 'the GPU context is not initialised (or its device was lost)');
      const held = this.current >= 0 ? this.frames[this.current].frameIdx : -1;
      const first = firstFrameToDecode(this.file.prevIFrame(k), k, held);
      for (let next = first; next <= k; next++) await this.#decodeOne(next);
    });
  }

  // The frame on the GPU now: its buffers for rendering, or null.
  gpuFrame() {
    if (this.current < 0) return null;
    const f = this.frames[this.current];
    return { info: f.info, map: f.map, bricks: f.bricks, numBricks: f.numBricks,
      frameIdx: f.frameIdx, size: this.size, mapLen: this.mapLen };
  }

  // Copies the frame on the GPU back as dense RGBA voxels, index
  // ((x * height + y) * depth + z) * 4, empty voxels 0.
  readFrame() {
    return this.#serial(async () => {
      if (this.current < 0) throw fail(ZOVA_ERROR.RUNTIME, 'no frame has been decoded on the GPU');
      const f = this.frames[this.current];
      const mapBytes = 4 * this.mapLen;
      const brickBytes = BRICK_BYTES * f.numBricks;
      this.grow(this, 'readBack', mapBytes + brickBytes);
      const encoder = this.device.createCommandEncoder();
      encoder.copyBufferToBuffer(f.map, 0, this.readBack, 0, mapBytes);
      if (brickBytes > 0) encoder.copyBufferToBuffer(f.bricks, 0, this.readBack, mapBytes, brickBytes);
      this.device.queue.submit([encoder.finish()]);
      await this.readBack.mapAsync(GPUMapMode.READ, 0, mapBytes + brickBytes);
      const words = new Uint32Array(this.readBack.getMappedRange(0, mapBytes + brickBytes));
      const out = denseFrame(words, this.size, f.numBricks);
      this.readBack.unmap();
      return out;
    });
  }

  async #decodeOne(k) {
    const cur = this.current;
    const haveReference = cur >= 0 && k > 0 && this.frames[cur].frameIdx === k - 1;
    const record = this.file.record(k, haveReference);
    let stream;
    try {
      stream = parseStream(record.stream);
    } catch (e) {
      throw e instanceof ZovaError ? e.context(RC_FAILED) : e;
    }
    const job = { predictive: record.predictive, numBricks: record.numBricks,
      payloadBytes: stream.decoded, payloadWords: Math.ceil(stream.decoded / 4) };
    // The payload's checks fail only once its range decoding went through,
    // as on the CPU, which finds a damaged group first.
    const payloadError = this.#checkPayload(job);
    const target = cur < 0 ? 0 : 1 - cur;
    this.frames[target].frameIdx = -1;
    const made = [];
    const device = this.device;
    device.pushErrorScope('out-of-memory');
    device.pushErrorScope('validation');
    const encoder = device.createCommandEncoder();
    if (stream.groups > 0) this.#recordRangeDecoding(encoder, record.stream, stream, made);
    else device.queue.writeBuffer(this.rc.output, 0, new Uint32Array([ZOVA_GPU_RC_STATUS_OK]));
    if (!payloadError) this.#recordReconstruction(encoder, job, target, made);
    encoder.copyBufferToBuffer(this.rc.output, 4 * job.payloadWords, this.status,
      4 * RC_STATUS_WORD, 4);
    device.queue.submit([encoder.finish()]);
    const validation = await device.popErrorScope();
    const memory = await device.popErrorScope();
    const gpuError = validation || memory;
    if (gpuError) throw fail(ZOVA_ERROR.GPU, `GPU frame decoding: ${gpuError.message}`);
    await this.status.mapAsync(GPUMapMode.READ);
    const words = new Uint32Array(this.status.getMappedRange().slice(0));
    this.status.unmap();
    // Without a reconstruction only the range decoder's word is fresh.
    if (payloadError) {
      throw words[RC_STATUS_WORD] !== ZOVA_GPU_RC_STATUS_OK
        ? statusError(words, job.predictive) : payloadError;
    }
    const error = statusError(words, job.predictive);
    if (error) throw error;
    this.frames[target].frameIdx = k;
    this.current = target;
  }

  // The checks the CPU decoder makes before it decodes bricks, with its
  // messages, plus the limits of the device.
  #checkPayload(job) {
    const bitmapBytes = 4 * this.bitmapWords;
    if (job.payloadBytes < bitmapBytes)
      return fail(ZOVA_ERROR.FILE_READ, 'failed to read encoded map from decompressed stream');
    if (job.numBricks > this.mapLen) return fail(ZOVA_ERROR.INVALID_INPUT, MAP_MISMATCH);
    const handlesEnd = bitmapBytes + 2 * job.numBricks;
    if (job.payloadBytes < handlesEnd)
      return fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - not enough brick handles written');
    if (Math.floor((job.payloadBytes - handlesEnd) / MIN_BRICK_ENCODING) < job.numBricks)
      return fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - not enough data present');
    const slots = Math.max(job.numBricks, 1);
    if (BRICK_BYTES * slots > this.maxBinding || 4 * job.payloadWords + 4 > this.maxBinding)
      return fail(ZOVA_ERROR.GPU, `frame of ${job.numBricks} bricks is too large for GPU decoding: ` +
        `at most ${Math.floor(this.maxBinding / BRICK_BYTES)} bricks fit one GPU binding; ` +
        'decode it on the CPU');
    return null;
  }

  #recordRangeDecoding(encoder, bytes, stream, made) {
    const { device, rc } = this;
    const statusOffset = round4(stream.decoded);
    const inputBytes = round4(stream.streamLen);
    this.grow(rc, 'input', inputBytes);
    this.grow(rc, 'output', statusOffset + 4);
    this.grow(rc, 'groupInfo', 16 * stream.groups);
    const padded = new Uint8Array(inputBytes);
    padded.set(bytes.subarray(0, stream.streamLen));
    device.queue.writeBuffer(rc.input, 0, padded);
    device.queue.writeBuffer(rc.groupInfo, 0, stream.infos);
    device.queue.writeBuffer(rc.frequency, 0, stream.freqTable);
    device.queue.writeBuffer(rc.output, statusOffset, new Uint32Array([ZOVA_GPU_RC_STATUS_OK]));
    const group = device.createBindGroup({
      label: 'Range Decoding Bind Group',
      layout: this.p.layouts.rangeDecoding,
      entries: [
        { binding: 0, resource: { buffer: rc.frequency, size: 1036 } },
        { binding: 1, resource: { buffer: rc.input, size: inputBytes } },
        { binding: 2, resource: { buffer: rc.output, size: statusOffset + 4 } },
        { binding: 3, resource: { buffer: rc.groupInfo, size: 16 * stream.groups } },
      ],
    });
    made.push(group);
    const pass = encoder.beginComputePass({ label: 'Range Decoding Compute Pass' });
    pass.setPipeline(this.p.rangeDecoding);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(Math.ceil(stream.groups / RC_WORKGROUP));
    pass.end();
  }

  #frameGroup(f) {
    const slots = Math.max(f.numBricks, 1);
    return this.device.createBindGroup({
      layout: this.p.layouts.frame,
      entries: [
        { binding: 0, resource: { buffer: f.info, size: 16 } },
        { binding: 1, resource: { buffer: f.map, size: 4 * (this.mapLen + 1) } },
        { binding: 2, resource: { buffer: f.bricks, size: BRICK_BYTES * slots } },
      ],
    });
  }

  #recordReconstruction(encoder, job, target, made) {
    const { device, p } = this;
    const frame = this.frames[target];
    const reference = this.frames[1 - target];
    // The map goes first: the first failure a frame stores is then the one
    // the CPU decoder reports first.
    const mapPlan = planScan(this.bitmapWords);
    const dispatches = scanDispatches(p, p.scanMap, p.addMap, mapPlan);
    let scanWords = mapPlan.words;
    if (job.numBricks > 0) {
      const brickPlan = planScan(job.numBricks);
      dispatches.push(...scanDispatches(p, p.scanBrickPtr, p.addBrickPtr, brickPlan));
      scanWords = Math.max(scanWords, brickPlan.words);
    }
    const slots = Math.max(job.numBricks, 1);
    const handlesBytes = HANDLE_BYTES * (job.numBricks + 1);
    const sortedBytes = SORTED_HEADER + 4 * slots;
    this.grow(frame, 'map', 4 * (this.mapLen + 1));
    this.grow(frame, 'bricks', BRICK_BYTES * slots);
    this.grow(this, 'handles', handlesBytes);
    this.grow(this, 'sorted', sortedBytes);
    this.grow(this, 'scanOut', 4 * scanWords);
    this.grow(this, 'scanSums', 4 * scanWords);
    this.grow(this, 'params', PARAMS_SLICE * dispatches.length);
    frame.numBricks = job.numBricks;

    const q = device.queue;
    q.writeBuffer(frame.info, 0, new Uint32Array([...this.size, job.numBricks]));
    q.writeBuffer(frame.map, 4 * this.mapLen, new Uint32Array([ZOVA_GPU_MAP_STATUS_OK]));
    // The handle after the last carries the payload's length for the check
    // that every encoding lies inside it.
    q.writeBuffer(this.handles, HANDLE_BYTES * job.numBricks,
      new Uint32Array([job.payloadBytes, 0, 0, 0]));
    q.writeBuffer(this.sorted, 0, new Uint32Array([0, 1, 1, 0, 0, 1, 1, 0]));
    const params = new Uint32Array((PARAMS_SLICE / 4) * dispatches.length);
    dispatches.forEach((d, i) => params.set(d.params, (PARAMS_SLICE / 4) * i));
    q.writeBuffer(this.params, 0, params);

    const decoderEntries = [
      { binding: 0, resource: { buffer: this.rc.output, size: 4 * job.payloadWords } },
      { binding: 1, resource: { buffer: this.handles, size: handlesBytes } },
      { binding: 2, resource: { buffer: this.sorted, size: sortedBytes } },
    ];
    const decoder = device.createBindGroup({ layout: p.layouts.decoder, entries: decoderEntries });
    const decoderReadonly = device.createBindGroup({ layout: p.layouts.decoderReadonly,
      entries: decoderEntries });
    const targetGroup = this.#frameGroup(frame);
    const previousGroup = this.#frameGroup(reference);
    const scanGroups = dispatches.map((_, i) => device.createBindGroup({
      layout: p.layouts.prefixSum,
      entries: [
        { binding: 0, resource: { buffer: this.params, offset: PARAMS_SLICE * i, size: PARAMS_BYTES } },
        { binding: 1, resource: { buffer: this.scanOut, size: 4 * scanWords } },
        { binding: 2, resource: { buffer: this.scanSums, size: 4 * scanWords } },
      ],
    }));
    made.push(decoder, decoderReadonly, targetGroup, previousGroup, ...scanGroups);

    const pass = encoder.beginComputePass({ label: 'ZOVA Frame Decode Pass' });
    pass.setPipeline(p.mapClear);
    pass.setBindGroup(0, targetGroup);
    // Rows of at most maxWorkgroups workgroups: large maps exceed one dimension.
    const groups = Math.ceil(this.mapLen / MAP_CLEAR_WORKGROUP);
    const x = Math.min(groups, this.maxWorkgroups);
    pass.dispatchWorkgroups(x, Math.ceil(groups / x));

    pass.setBindGroup(0, decoder);
    pass.setBindGroup(1, targetGroup);
    dispatches.forEach((d, i) => {
      pass.setPipeline(d.pipeline);
      pass.setBindGroup(2, scanGroups[i]);
      pass.dispatchWorkgroups(d.workgroups);
    });

    pass.setBindGroup(0, decoderReadonly);
    pass.setBindGroup(1, targetGroup);
    pass.setBindGroup(2, previousGroup);
    pass.setPipeline(p.brickIntra);
    pass.dispatchWorkgroupsIndirect(this.sorted, 0);
    if (job.predictive) {
      pass.setPipeline(p.brickPredictive);
      pass.dispatchWorkgroupsIndirect(this.sorted, 16);
    }
    pass.end();
    encoder.copyBufferToBuffer(frame.map, 4 * this.mapLen, this.status, 4 * MAP_STATUS_WORD, 4);
    encoder.copyBufferToBuffer(this.sorted, 28, this.status, 4 * NUM_PREDICTIVE_WORD, 4);
  }
}

// Map words followed by bricks, as the GPU frame holds them, to dense RGBA.
export function denseFrame(words, size, numBricks) {
  const [W, H, D] = size;
  const height = 8 * H, depth = 8 * D;
  const out = new Uint8Array(8 * W * height * depth * 4);
  const mapLen = W * H * D;
  for (let m = 0; m < mapLen; m++) {
    const j = words[m];
    if (j === 0xffffffff || j >= numBricks) continue;
    const bx = m % W, by = Math.floor(m / W) % H, bz = Math.floor(m / (W * H));
    const base = mapLen + 512 * j;
    for (let z = 0; z < 8; z++)
      for (let y = 0; y < 8; y++)
        for (let x = 0; x < 8; x++) {
          const v = words[base + x + 8 * y + 64 * z];
          if ((v & 0xff) === 0) continue;
          const o = (((8 * bx + x) * height + 8 * by + y) * depth + 8 * bz + z) * 4;
          out[o] = v >>> 24;
          out[o + 1] = (v >>> 16) & 0xff;
          out[o + 2] = (v >>> 8) & 0xff;
          out[o + 3] = v & 0xff;
        }
  }
  return out;
}

// The container side of a .zova file held in memory: header and tables with
// the native decoder's checks and messages, frame records and dependencies,
// and the audio as floats. Nothing here touches the GPU.

export const ZOVA_ERROR = {
  INVALID_ARGUMENTS: 1,
  INVALID_INPUT: 2,
  OUT_OF_MEMORY: 3,
  FILE_READ: 6,
  RUNTIME: 8,
  GPU: 11,
};

const MAGIC = 0x7a6f7661; // 'z' 'o' 'v' 'a', stored little-endian
const HEADER_BYTES = 96;
const TYPE_SHIFT = 56n;
const OFFSET_MASK = (1n << 56n) - 1n;
const MAX_CELLS = 2 ** 32; // map arithmetic is 32-bit

// A failure as the native decoder reports it: `lines` are its log lines,
// innermost cause first; the message is that cause.
export class ZovaError extends Error {
  constructor(status, lines) {
    super(lines[0]);
    this.name = 'ZovaError';
    this.status = status;
    this.lines = lines;
  }
  // The same failure with the caller's context line after the callee's.
  context(line) {
    return new ZovaError(this.status, [...this.lines, line]);
  }
}

export function fail(status, line) {
  return new ZovaError(status, [line]);
}

// The first frame to decode, in order up to k, for a decoder that keeps a
// frame between calls: on from the frame it holds (`held`, -1 for none) when
// that lies between k's I-frame (`iFrame`, -1 for none: decoding then starts
// at 0 and fails there) and k, else from the I-frame; k + 1 when it holds k.
// The native decoders follow the same rule (src/container/decode_plan.hpp).
export function firstFrameToDecode(iFrame, k, held) {
  if (held >= 0 && held === k) return k + 1;
  const first = iFrame < 0 ? 0 : iFrame;
  if (held >= first && held < k) return held + 1;
  return first;
}

// A read cursor over the caller's bytes with the memory reader's messages.
export class Reader {
  constructor(bytes) {
    this.bytes = bytes;
    this.pos = 0;
  }
  read(size) {
    if (this.pos + size > this.bytes.length)
      throw fail(ZOVA_ERROR.FILE_READ, 'trying to read past end of buffer');
    const out = this.bytes.subarray(this.pos, this.pos + size);
    this.pos += size;
    return out;
  }
  seek(pos) {
    if (pos > this.bytes.length)
      throw fail(ZOVA_ERROR.FILE_READ, 'trying to seek past end of buffer');
    this.pos = pos;
  }
}

function view(bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function f32(x) {
  return Math.fround(x);
}

function readHeader(bytes, warnings) {
  const reader = new Reader(bytes);
  let h;
  try {
    h = view(reader.read(HEADER_BYTES));
  } catch (e) {
    throw e.context('failed to read file header');
  }
  if (h.getUint32(0, true) !== MAGIC)
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - mismatched magic word');
  const version = h.getUint32(4, true);
  const major = version >>> 24, minor = (version >>> 16) & 0xff;
  const patch = (version >>> 8) & 0xff, build = version & 0xff;
  if (major !== 1 || minor !== 1 || patch !== 0)
    throw fail(ZOVA_ERROR.INVALID_INPUT,
      `invalid ZOVA file - mismatched version! expected 1.1.0.x but got ${major}.${minor}.${patch}.${build}`);
  const width = h.getUint32(8, true), height = h.getUint32(12, true);
  const depth = h.getUint32(16, true);
  const framerate = h.getFloat32(20, true);
  const frameCount = h.getUint32(24, true);
  let duration = h.getFloat32(28, true);
  if (width === 0 || height === 0 || depth === 0)
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - dimensions must be positive');
  if (width % 8 || height % 8 || depth % 8)
    throw fail(ZOVA_ERROR.INVALID_INPUT,
      'invalid ZOVA file - dimensions must be a multiple of ZOVA_BRICK_SIZE');
  if ((width / 8) * (height / 8) * (depth / 8) >= MAX_CELLS)
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - dimensions too large');
  if (!(framerate > 0))
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - framerate must be positive');
  if (frameCount === 0)
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - framecount must be positive');
  const gopSize = h.getUint32(64, true);
  if (gopSize === 0)
    warnings.push('invalid GOP size - not neccesary for decoding, but indicates corrupt data');
  const expected = f32(f32(frameCount) / framerate);
  if (Math.abs(f32(duration - expected)) > f32(0.1)) {
    warnings.push('duration did not match framerate and frameCount - potentially invalid ZOVA file');
    duration = expected;
  }
  return {
    width, height, depth, framerate, frameCount, duration,
    audio: {
      hasAudio: h.getUint8(32) !== 0,
      numChannels: h.getUint16(34, true),
      sampleRate: h.getUint32(36, true),
      bytesPerSample: h.getUint16(40, true),
    },
    audioChunkCount: h.getBigUint64(48, true),
    lastAudioChunkFrames: h.getBigUint64(56, true),
    encoding: {
      gopSize,
      motionVectors: h.getUint32(68, true),
      vqRangeCutoff: h.getFloat32(72, true),
      vqMaxCentroids: h.getUint8(76),
    },
    frameTableOffset: h.getBigUint64(80, true),
    audioChunkTableOffset: h.getBigUint64(88, true),
  };
}

// One table of `count` u64 entries at `offset`.
function readTable(bytes, offset, count, readMessage) {
  if (count > BigInt(Math.floor(bytes.length / 8)))
    throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - table is larger than the file');
  const reader = new Reader(bytes);
  try {
    reader.seek(offset > BigInt(bytes.length) ? Infinity : Number(offset));
    const raw = view(reader.read(8 * Number(count)));
    const table = new BigUint64Array(Number(count));
    for (let i = 0; i < table.length; i++) table[i] = raw.getBigUint64(8 * i, true);
    return table;
  } catch (e) {
    throw e.context(readMessage);
  }
}

// The parsed file: header fields, tables and frame records.
export class ZovaFile {
  constructor(bytes) {
    this.bytes = bytes;
    this.warnings = [];
    const h = readHeader(bytes, this.warnings);
    Object.assign(this, h);
    this.frameTable = readTable(bytes, h.frameTableOffset, BigInt(h.frameCount),
      'failed to read in frame tables into the decoder');
    this.audioChunkTable = h.audioChunkCount > 0n
      ? readTable(bytes, h.audioChunkTableOffset, h.audioChunkCount,
        'failed to read in audio chunk tables into the decoder')
      : new BigUint64Array(0);
  }

  frameType(k) {
    return Number(this.frameTable[k] >> TYPE_SHIFT);
  }

  // The nearest I-frame at or before k, or -1.
  prevIFrame(k) {
    for (let i = k; i >= 0; i--) if (this.frameType(i) === 0) return i;
    return -1;
  }

  // Frame k's record: its brick count and range-coded stream (which may run
  // on over audio chunks and tables), with the checks of the native
  // preparation. `haveReference` tells whether frame k - 1 is at hand.
  record(k, haveReference) {
    try {
      return this.#record(k, haveReference);
    } catch (e) {
      throw e instanceof ZovaError ? e.context('failed preparation for frame decoding') : e;
    }
  }

  #record(k, haveReference) {
    const size = BigInt(this.bytes.length);
    const offset = this.frameTable[k] & OFFSET_MASK;
    const end = k + 1 < this.frameCount ? this.frameTable[k + 1] & OFFSET_MASK : size;
    if (offset > size || end > size || end < offset)
      throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - frame record lies outside the file');
    const type = this.frameType(k);
    if (type !== 0) {
      if (type !== 1)
        throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - unknown frame encoding type');
      if (k === 0)
        throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - first frame cannot be a p-frame');
      if (!haveReference)
        throw fail(ZOVA_ERROR.RUNTIME, 'neccesary dependencies were not supplied for decoding frame');
    }
    if (end - offset < 4n)
      throw fail(ZOVA_ERROR.FILE_READ,
        'invalid ZOVA file - not large enough to contain per-frame metadata');
    const start = Number(offset);
    const record = this.bytes.subarray(start, Number(end));
    return {
      predictive: type === 1,
      numBricks: view(record).getUint32(0, true),
      stream: record.subarray(4),
    };
  }

  audioFrames() {
    if (!this.audio.hasAudio || this.audioChunkCount === 0n) return 0n;
    return BigInt.asUintN(64,
      (this.audioChunkCount - 1n) * BigInt(this.audio.sampleRate) + this.lastAudioChunkFrames);
  }

  // The whole audio track as interleaved floats, converted as the native
  // decoder converts: sign-extended little-endian samples over 2^(bits - 1),
  // in single precision, clamped to [-1, 1].
  readAudio() {
    const { numChannels, sampleRate, bytesPerSample } = this.audio;
    const total = this.audioFrames();
    if (total === 0n) return new Float32Array(0);
    if (bytesPerSample < 1 || bytesPerSample > 4)
      throw fail(ZOVA_ERROR.INVALID_INPUT,
        'audio samples must be 1 to 4 bytes wide to convert them to floats');
    if (sampleRate === 0)
      throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - audio sample rate is 0');
    const frameBytes = numChannels * bytesPerSample;
    if (frameBytes !== 0 && total > BigInt(Math.floor(this.bytes.length / frameBytes)))
      throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - audio chunks lie outside the file');
    const frames = Number(total);
    const out = new Float32Array(frames * numChannels);
    const reader = new Reader(this.bytes);
    const shift = 32 - 8 * bytesPerSample;
    const scale = 2 ** (8 * bytesPerSample - 1);
    let e = 0;
    const lastChunk = Math.floor((frames - 1) / sampleRate);
    for (let c = 0; c <= lastChunk; c++) {
      if (c >= this.audioChunkCount)
        throw fail(ZOVA_ERROR.INVALID_INPUT, 'invalid ZOVA file - audio chunk table is too short');
      const count = c === lastChunk ? ((frames - 1) % sampleRate) + 1 : sampleRate;
      const offset = this.audioChunkTable[c];
      reader.seek(offset > BigInt(this.bytes.length) ? Infinity : Number(offset));
      const piece = reader.read(count * frameBytes);
      for (let p = 0; p < piece.length; p += bytesPerSample) {
        let bits = 0;
        for (let i = 0; i < bytesPerSample; i++) bits |= piece[p + i] << (8 * i);
        const value = (bits << shift) >> shift;
        // int to float rounds first, as the native cast does, then an exact division.
        out[e++] = Math.min(1, Math.max(-1, Math.fround(value) / scale));
      }
    }
    return out;
  }
}

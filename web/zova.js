// ZOVA in the browser: opens a .zova file held in memory, decodes its frames
// on a WebGPU device with the library's own shaders (fetched at run time
// from src/gpu/shaders/) and converts its audio to floats.
//
//   const video = await openZova(bytes, { device });
//   const rgba = await video.decodeFrame(0);  // Uint8Array, x, y, z, RGBA
//   const pcm = video.readAudio();            // Float32Array, interleaved
//
// Damaged input rejects with a ZovaError whose message is the native
// decoder's message (its `lines` hold the whole chain the native decoder
// logs, innermost first).
import { ZovaFile, ZovaError } from './zova_file.js';
import { GpuFrameDecoder } from './zova_gpu_decoder.js';

export { ZovaError };

// A device with the adapter's own limits, so large frames fit a binding.
export async function requestZovaDevice() {
  if (!navigator.gpu) throw new Error('WebGPU is not available in this browser');
  const adapter = await navigator.gpu.requestAdapter({ powerPreference: 'high-performance' });
  if (!adapter) throw new Error('no WebGPU adapter');
  const limits = {};
  for (const name of ['maxStorageBufferBindingSize', 'maxBufferSize',
    'maxComputeWorkgroupsPerDimension'])
    limits[name] = adapter.limits[name];
  return adapter.requestDevice({ label: 'ZOVA', requiredLimits: limits });
}

// `bytes`: an ArrayBuffer or Uint8Array of the whole file. `device`: the
// GPUDevice to decode on (one is requested when absent). `shaderBase`: the
// URL of the shader folder, when it is not ../src/gpu/shaders/ of this file.
export async function openZova(bytes, { device, shaderBase } = {}) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const file = new ZovaFile(data);
  const gpuDevice = device ?? await requestZovaDevice();
  const decoder = await GpuFrameDecoder.create(gpuDevice, file, shaderBase);
  return {
    width: file.width,
    height: file.height,
    depth: file.depth,
    framerate: file.framerate,
    frameCount: file.frameCount,
    duration: file.duration,
    hasAudio: file.audioFrames() > 0n,
    audioParams: { ...file.audio },
    encodingParams: { ...file.encoding },
    warnings: file.warnings,
    device: gpuDevice,
    // Decodes frame i (and what it depends on) and reads it back.
    async decodeFrame(i) {
      await decoder.decode(i);
      return decoder.readFrame();
    },
    // Decodes frame i and leaves it on the GPU (for rendering): its map,
    // bricks and FrameInfo buffers, valid until the next decode.
    async decodeFrameOnGpu(i) {
      await decoder.decode(i);
      return decoder.gpuFrame();
    },
    // The nearest I-frame at or before frame i, or -1: where decoding i starts.
    prevIFrame(i) {
      return file.prevIFrame(i);
    },
    readAudio() {
      return file.readAudio();
    },
    close() {
      decoder.destroy();
    },
  };
}

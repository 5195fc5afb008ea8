#!/usr/bin/env node
// Browser decoding of the benchmark scene (bench/video_scene.hpp, 256^3
// voxels, 60 frames) beside the native paths, from one run of each:
// bench_gpu decodes it on the CPU and on the native GPU path (Dawn, here on
// lavapipe) and leaves the file behind; headless Chromium (SwiftShader) then
// decodes every frame with web/zova.js, once leaving frames on the GPU and
// once reading each back as dense RGBA, and the player plays it for a while.
//
//   cmake --build build --target bench_gpu && node bench/bench_web.mjs [build/bench/bench_gpu]
//
// It needs the scene file of a bench_gpu run and Chromium (see tests/web).
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests', 'web', 'package.json'));
const puppeteer = require('puppeteer-core');
const { launch, serve } = await import(path.join(root, 'tests', 'web', 'browser.mjs'));
const SCENE = '/tmp/zova_bench_gpu_scene.zova';
const PLAY_SECONDS = 12;
const PLAYER = [640, 400]; // viewport: SwiftShader ray-marches every pixel on the CPU

const benchGpu = process.argv[2] ?? path.join(root, 'build', 'bench', 'bench_gpu');
// ZOVA_WEB_ONLY=1 skips the native run (the ratios are then against 1 fps).
const run = process.env.ZOVA_WEB_ONLY
  ? { status: 0, stdout: JSON.stringify({ benchmarks: [{ cpu_fps: 1, gpu_fps: 1 }] }) }
  : spawnSync(benchGpu, ['--benchmark_filter=BM_GpuDecodeScene/', '--benchmark_format=json'],
    { encoding: 'utf8' });
if (run.status !== 0) throw new Error(`${benchGpu} failed:\n${run.stderr}`);
const native = JSON.parse(run.stdout).benchmarks[0];
if (native.error_occurred) throw new Error(`bench_gpu: ${native.error_message}`);

const server = await serve(root, path.dirname(SCENE));
const launched = await launch(puppeteer, server.url);
if (launched.skip) {
  console.error(`SKIPPED LOUDLY: ${launched.skip}`);
  process.exit(1);
}
const { browser } = launched;
const page = await browser.newPage();
await page.goto(`${server.url}/blank`);
const web = await page.evaluate(async (file) => {
  const { openZova } = await import('/web/zova.js');
  const video = await openZova(await (await fetch(file)).arrayBuffer());
  await video.decodeFrameOnGpu(0); // pipelines compiled, buffers grown
  const time = async (decode) => {
    const start = performance.now();
    for (let k = 0; k < video.frameCount; k++) await decode(k);
    return (performance.now() - start) / 1000;
  };
  const gpuSeconds = await time((k) => video.decodeFrameOnGpu(k));
  const readSeconds = await time((k) => video.decodeFrame(k));
  const frames = video.frameCount;
  video.close();
  return { frames, gpuFps: frames / gpuSeconds, readFps: frames / readSeconds };
}, `/fixtures/${path.basename(SCENE)}`);
await page.close();

const player = await browser.newPage();
await player.setViewport({ width: PLAYER[0], height: PLAYER[1] });
await player.goto(`${server.url}/web/index.html?src=/fixtures/${path.basename(SCENE)}&autoplay=1`);
await player.waitForFunction(() => document.body.dataset.state, { timeout: 120000 });
await new Promise((r) => setTimeout(r, PLAY_SECONDS * 1000));
const play = await player.evaluate(() => {
  const { intervals, frames, decodeMs } = window.zovaPlayer.stats;
  const mean = intervals.reduce((a, b) => a + b, 0) / Math.max(intervals.length, 1);
  return { shown: intervals.length + 1, frameMs: mean, decodeMs: decodeMs / frames };
});
await browser.close();
await server.close();

const row = (name, fps) => console.log(
  `${name.padEnd(46)} ${fps.toFixed(2).padStart(8)} fps   ` +
  `${(fps / native.cpu_fps).toFixed(3).padStart(7)} x CPU   ${(fps / native.gpu_fps).toFixed(3).padStart(7)} x native GPU`);
console.log(`benchmark scene: ${web.frames} frames of 256^3 voxels`);
row('CPU decoder (16 threads)', native.cpu_fps);
row('native GPU decoder (Dawn on lavapipe)', native.gpu_fps);
row('zova.js decodeFrameOnGpu (Chromium, SwiftShader)', web.gpuFps);
row('zova.js decodeFrame, dense RGBA read back', web.readFps);
console.log(`player at ${PLAYER[0]}x${PLAYER[1]}: ${play.shown} frames shown in ${PLAY_SECONDS} s of play, ` +
  `${play.frameMs.toFixed(1)} ms per shown frame, decode ${play.decodeMs.toFixed(1)} ms per frame ` +
  `(the file plays at 30 fps: ${(1000 / 30).toFixed(1)} ms)`);

// The browser player in a real browser: web/zova.js decodes every frame of
// encoded test files on WebGPU exactly as the native CPU decoder does, reads
// their audio as its float conversion, rejects damaged files with the native
// messages (in time), the player's test mode draws render(view, flat=True)
// pixel for pixel, and the player shows a frame. The expected data come from
// the Python module (make_fixtures.py). Where Chromium or WebGPU is missing,
// every test skips with a loud message.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launch, serve } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const DECODE_LIMIT_MS = 30000; // a damaged file must fail within this

let skipReason = null;
let browser, server, fixtures, manifest;

function loudSkip(t) {
  console.error(`SKIPPED LOUDLY: browser tests: ${skipReason}`);
  t.skip(skipReason);
}

before(async () => {
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    skipReason = 'puppeteer-core is not installed (run scripts/install-deps.sh)';
    return;
  }
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), `zova_web_${process.pid}_`));
  const python = process.env.ZOVA_PYTHONPATH ?? path.join(root, 'build', 'python');
  const made = spawnSync('/usr/bin/python3', [path.join(here, 'make_fixtures.py'), fixtures],
    { env: { ...process.env, PYTHONPATH: python }, encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`make_fixtures.py failed:\n${made.stdout}${made.stderr}`);
  manifest = JSON.parse(fs.readFileSync(path.join(fixtures, 'manifest.json'), 'utf8'));
  server = await serve(root, fixtures);
  const launched = await launch(puppeteer, server.url);
  if (launched.skip) skipReason = launched.skip;
  browser = launched.browser;
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

async function blankPage() {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`${server.url}/blank`);
  return page;
}

// Decodes frames `order` of a file in the page and compares each with its
// expected bytes there; gives per frame the first differing byte or -1.
function decodeAndCompare(page, file, order, expected) {
  return page.evaluate(async (file, order, expected) => {
    const { openZova, requestZovaDevice } = await import('/web/zova.js');
    window.device ??= await requestZovaDevice();
    const bytes = await (await fetch(`/fixtures/${file}`)).arrayBuffer();
    const video = await openZova(bytes, { device: window.device });
    const results = [];
    for (const k of order) {
      const got = await video.decodeFrame(k);
      const want = new Uint8Array(await (await fetch(`/fixtures/${expected[k]}`)).arrayBuffer());
      let diff = got.length === want.length ? -1 : -2;
      for (let i = 0; diff === -1 && i < want.length; i++) if (got[i] !== want[i]) diff = i;
      results.push({ frame: k, diff });
    }
    const info = { width: video.width, height: video.height, depth: video.depth,
      frameCount: video.frameCount, framerate: video.framerate, hasAudio: video.hasAudio };
    video.close();
    return { results, info };
  }, file, order, expected);
}

test('every frame equals the native CPU decoder\'s, for every motion vector mode, ' +
     'more than 512 bricks and empty frames', async (t) => {
  if (skipReason) return loudSkip(t);
  const page = await blankPage();
  for (const v of manifest.videos) {
    const order = v.frames.map((_, k) => k);
    // Then seeks: backwards across an I-frame, and forwards past frames.
    order.push(1, v.frameCount - 1, 0, v.frameCount - 1);
    const { results, info } = await decodeAndCompare(page, v.file, order, v.frames);
    assert.deepEqual(info, { width: v.width, height: v.height, depth: v.depth,
      frameCount: v.frameCount, framerate: v.framerate, hasAudio: v.hasAudio }, v.file);
    for (const r of results) assert.equal(r.diff, -1, `${v.file} frame ${r.frame}: first difference at byte ${r.diff}`);
  }
  const many = manifest.videos.find((v) => v.file === 'many.zova');
  assert.ok(Math.max(...many.bricks) > 512);
  assert.ok(manifest.videos.find((v) => v.file === 'empty.zova').bricks.includes(0));
  await page.close();
});

test('readAudio equals the native float conversion (1, 2 and 3 bytes per sample)', async (t) => {
  if (skipReason) return loudSkip(t);
  const page = await blankPage();
  for (const v of manifest.videos.filter((v) => v.audio)) {
    const diff = await page.evaluate(async (file, expected) => {
      const { openZova, requestZovaDevice } = await import('/web/zova.js');
      window.device ??= await requestZovaDevice();
      const video = await openZova(await (await fetch(`/fixtures/${file}`)).arrayBuffer(),
        { device: window.device });
      const got = video.readAudio();
      const want = new Float32Array(await (await fetch(`/fixtures/${expected}`)).arrayBuffer());
      video.close();
      if (got.length !== want.length) return `length ${got.length} vs ${want.length}`;
      for (let i = 0; i < want.length; i++)
        if (!Object.is(got[i], want[i])) return `sample ${i}: ${got[i]} vs ${want[i]}`;
      return null;
    }, v.file, v.audio);
    assert.equal(diff, null, v.file);
  }
  await page.close();
});

test('damaged files reject with the native decoder\'s messages, in time', async (t) => {
  if (skipReason) return loudSkip(t);
  const page = await blankPage();
  for (const d of manifest.damaged) {
    const got = await page.evaluate(async (file, frames, limit) => {
      const { openZova, requestZovaDevice } = await import('/web/zova.js');
      window.device ??= await requestZovaDevice();
      const bytes = await (await fetch(`/fixtures/${file}`)).arrayBuffer();
      const timeout = (what) => new Promise((_, reject) =>
        setTimeout(() => reject(new Error(`timed out: ${what}`)), limit));
      const failure = (e) => ({ lines: e.lines ?? [e.message], status: e.status, message: e.message });
      let video;
      try {
        video = await Promise.race([openZova(bytes, { device: window.device }), timeout('open')]);
      } catch (e) {
        return { frame: 'open', ...failure(e) };
      }
      const diffs = [];
      try {
        for (let k = 0; k < video.frameCount; k++) {
          let rgba;
          try {
            rgba = await Promise.race([video.decodeFrame(k), timeout(`frame ${k}`)]);
          } catch (e) {
            return { frame: k, ...failure(e) };
          }
          if (frames) {
            const want = new Uint8Array(await (await fetch(`/fixtures/${frames[k]}`)).arrayBuffer());
            diffs.push(rgba.length === want.length && rgba.every((b, i) => b === want[i]));
          }
        }
        try {
          video.readAudio();
          return { frame: null, diffs };
        } catch (e) {
          return { frame: null, diffs, audio: failure(e) };
        }
      } finally {
        video.close();
      }
    }, d.file, d.frames ?? null, DECODE_LIMIT_MS);
    const want = d.outcome;
    if (want === null) {
      assert.equal(got.frame, null, `${d.name}: native decodes every frame, got ${JSON.stringify(got)}`);
      assert.ok(got.diffs.every(Boolean), `${d.name}: frames differ from the native ones`);
      if (d.audioError) assert.deepEqual(got.audio?.lines, d.audioError.lines, d.name);
      continue;
    }
    assert.equal(got.frame, want.frame, `${d.name}: ${JSON.stringify(got)}`);
    assert.equal(got.message, want.lines[0], d.name);
    if (d.exactLines) {
      assert.deepEqual(got.lines, want.lines, d.name);
      assert.equal(got.status, want.status, d.name);
    } else {
      // Damaged brick data: the same cause; the CPU logs it once per job.
      assert.equal(got.lines.at(-1), want.lines.at(-1), d.name);
    }
  }
  await page.close();
});

test('test mode draws render(view, flat=True) pixel for pixel, for all six views', async (t) => {
  if (skipReason) return loudSkip(t);
  const page = await browser.newPage();
  for (const r of manifest.renders) {
    await page.goto(`${server.url}/web/index.html?src=/fixtures/${r.file}&frame=${r.frame}` +
      `&view=${r.view}&flat=1`);
    await page.waitForFunction(() => document.body.dataset.state, { timeout: 60000 });
    const state = await page.evaluate(() => document.body.dataset.state);
    assert.equal(state, 'ready', r.view);
    const canvas = await page.$('canvas');
    const box = await canvas.boundingBox();
    assert.deepEqual([box.width, box.height], [r.width, r.height], r.view);
    const png = await canvas.screenshot({ omitBackground: true });
    const { decodePng } = await import('./png.mjs');
    const shot = decodePng(png);
    const want = fs.readFileSync(path.join(fixtures, r.pixels));
    assert.deepEqual([shot.width, shot.height], [r.width, r.height], r.view);
    let diff = -1;
    for (let i = 0; diff < 0 && i < want.length; i++) if (shot.rgba[i] !== want[i]) diff = i;
    assert.equal(diff, -1, `${r.view}: first difference at pixel ${diff >> 2}: ` +
      `${shot.rgba.subarray(diff & ~3, (diff & ~3) + 4)} vs ${want.subarray(diff & ~3, (diff & ~3) + 4)}`);
  }
  await page.close();
});

test('the player shows a frame (the screenshot is not blank)', async (t) => {
  if (skipReason) return loudSkip(t);
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 480 });
  await page.goto(`${server.url}/web/index.html?src=/fixtures/many.zova`);
  await page.waitForFunction(() => document.body.dataset.state, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready');
  const canvas = await page.$('canvas');
  const { decodePng } = await import('./png.mjs');
  const shot = decodePng(await canvas.screenshot());
  const colours = new Set();
  for (let i = 0; i < shot.rgba.length; i += 4 * 7)
    colours.add((shot.rgba[i] << 16) | (shot.rgba[i + 1] << 8) | shot.rgba[i + 2]);
  assert.ok(colours.size > 20, `only ${colours.size} colours on the player's canvas`);
  const counter = await page.$eval('#counter', (e) => e.textContent);
  assert.match(counter, /1 \/ 2/);
  // A damaged file: the state carries the native message.
  await page.goto(`${server.url}/web/index.html?src=/fixtures/damaged_zero_header.zova`);
  await page.waitForFunction(() => document.body.dataset.state, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.body.dataset.state),
    'error: invalid ZOVA file - mismatched magic word');
  await page.close();
});

test('the player plays a file with audio to its last frame', async (t) => {
  if (skipReason) return loudSkip(t);
  const page = await browser.newPage();
  await page.setViewport({ width: 320, height: 240 });
  await page.goto(`${server.url}/web/index.html?src=/fixtures/mv_off.zova&autoplay=1`);
  await page.waitForFunction(() => document.body.dataset.state, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play' &&
    document.getElementById('counter').textContent === '4 / 4', { timeout: 60000 });
  assert.equal(await page.$eval('#message', (e) => e.textContent), '');
  const stats = await page.evaluate(() => window.zovaPlayer.stats);
  assert.ok(stats.frames >= 2, `only ${stats.frames} frames shown`);
  await page.close();
});

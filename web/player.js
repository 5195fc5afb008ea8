// The ZOVA player page: opens a file (picker, drag and drop, or ?src=URL),
// decodes frames on WebGPU with zova.js and draws them with VolumeView;
// orbit camera (drag, wheel), play/pause at the file's frame rate with its
// audio through WebAudio as the clock, frame slider, counter and decode time.
//
// Test mode: ?src=URL&frame=N&view=V&flat=1 draws frame N as the flat
// projection of render(V, flat=True), one canvas pixel per voxel, on a
// transparent page. Either mode sets document.body.dataset.state to "ready"
// once the first frame is on the canvas, or to "error: MESSAGE".
import { openZova, requestZovaDevice } from './zova.js';
import { FLAT_VIEWS, VolumeView, flatSize } from './volume_view.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const flat = params.get('flat') === '1';
const canvas = $('canvas');

let device, view, video, dims, audio;
let shown = -1; // the frame on the canvas
let busy = false;
let playing = false;
let clock = null; // { start, frame }: where playback started
const stats = { frames: 0, decodeMs: 0, intervals: [] };
window.zovaPlayer = { stats };

function setState(state) {
  document.body.dataset.state = state;
}

function report(error) {
  console.error(error);
  $('message').textContent = error.message;
  setState(`error: ${error.message}`);
}

async function load(bytes) {
  pause();
  video?.close();
  video = null;
  video = await openZova(bytes, { device });
  dims = [video.width, video.height, video.depth];
  shown = -1;
  $('slider').max = video.frameCount - 1;
  $('slider').disabled = $('play').disabled = false;
  $('drop').hidden = true;
  audio = makeAudio(video);
  const first = Math.min(Math.max(Number(params.get('frame') ?? 0) | 0, 0), video.frameCount - 1);
  if (flat) {
    const name = params.get('view') ?? 'front';
    view.flatView = FLAT_VIEWS.indexOf(name);
    if (view.flatView < 0) throw new Error(`unknown view ${name}`);
    const [w, h] = flatSize(name, dims);
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
  }
  await show(first);
  await device.queue.onSubmittedWorkDone();
  setState('ready');
}

// The audio track as a WebAudio buffer, or null (none, or a sample rate
// WebAudio cannot play).
function makeAudio(v) {
  if (!v.hasAudio) return null;
  const pcm = v.readAudio();
  const channels = v.audioParams.numChannels;
  const frames = pcm.length / channels;
  if (frames === 0) return null;
  try {
    const context = new AudioContext();
    const buffer = context.createBuffer(channels, frames, v.audioParams.sampleRate);
    for (let c = 0; c < channels; c++) {
      const plane = buffer.getChannelData(c);
      for (let i = 0; i < frames; i++) plane[i] = pcm[i * channels + c];
    }
    return { context, buffer, source: null };
  } catch (e) {
    $('message').textContent = `audio not playable here: ${e.message}`;
    return null;
  }
}

async function show(k) {
  busy = true;
  try {
    const start = performance.now();
    const frame = await video.decodeFrameOnGpu(k);
    const ms = performance.now() - start;
    view.draw(frame, dims);
    stats.frames++;
    stats.decodeMs += ms;
    shown = k;
    $('counter').textContent = `${k + 1} / ${video.frameCount}`;
    $('timing').textContent = `decode ${ms.toFixed(1)} ms`;
    $('slider').value = k;
  } finally {
    busy = false;
  }
}

function seconds() {
  return audio ? audio.context.currentTime : performance.now() / 1000;
}

function play() {
  if (!video) return;
  playing = true;
  resize();
  $('play').textContent = 'Pause';
  const from = shown >= video.frameCount - 1 ? 0 : Math.max(shown, 0);
  clock = { start: seconds(), frame: from };
  if (audio) {
    audio.context.resume();
    audio.source = audio.context.createBufferSource();
    audio.source.buffer = audio.buffer;
    audio.source.connect(audio.context.destination);
    audio.source.start(0, from / video.framerate);
    clock.start = audio.context.currentTime;
  }
  stats.intervals = [];
  tick();
}

function pause() {
  const was = playing;
  playing = false;
  $('play').textContent = 'Play';
  if (audio?.source) {
    audio.source.stop();
    audio.source = null;
  }
  if (was) {
    resize();
    redrawShown();
  }
}

let lastShownAt = 0;
async function tick() {
  if (!playing) return;
  const last = video.frameCount - 1;
  const due = Math.min(clock.frame + Math.floor((seconds() - clock.start) * video.framerate), last);
  if (shown === last && due === last) {
    pause();
    return;
  }
  // Behind the clock within a run of P-frames, every frame up to the due one
  // must be decoded anyway: show each on the way. From the next I-frame on,
  // the due frame is reached directly.
  const k = due > shown + 1 && video.prevIFrame(due) <= shown ? shown + 1 : due;
  if (k !== shown && !busy) {
    try {
      await show(k);
      const now = performance.now();
      if (lastShownAt) stats.intervals.push(now - lastShownAt);
      lastShownAt = now;
    } catch (e) {
      pause();
      report(e);
    }
  }
  // A timer, not animation frames: those wait for the compositor, which
  // lags far behind while the GPU is busy.
  setTimeout(tick, 4);
}

// While playing, the view is drawn at half resolution (every pixel marches
// its own ray); paused, at full resolution.
function resize() {
  if (flat) return;
  const r = canvas.getBoundingClientRect();
  const scale = devicePixelRatio * (playing ? 0.5 : 1);
  canvas.width = Math.max(1, Math.round(r.width * scale));
  canvas.height = Math.max(1, Math.round(r.height * scale));
}

async function redrawShown() {
  if (!video || shown < 0 || busy) return;
  view.draw(await video.decodeFrameOnGpu(shown), dims);
}

function wireUi() {
  $('file').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    if (f) load(await f.arrayBuffer()).catch(report);
  });
  $('play').addEventListener('click', () => (playing ? pause() : play()));
  $('slider').addEventListener('input', (e) => {
    pause();
    if (!busy) show(Number(e.target.value)).catch(report);
  });
  const stage = $('stage');
  stage.addEventListener('dragover', (e) => {
    e.preventDefault();
    $('drop').hidden = false;
    $('drop').classList.add('over');
  });
  stage.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  stage.addEventListener('drop', async (e) => {
    e.preventDefault();
    $('drop').classList.remove('over');
    const f = e.dataTransfer.files[0];
    if (f) load(await f.arrayBuffer()).catch(report);
  });
  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, y: e.clientY };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointerup', () => { drag = null; });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    view.yaw -= (e.clientX - drag.x) * 0.01;
    view.pitch = Math.max(-1.5, Math.min(1.5, view.pitch + (e.clientY - drag.y) * 0.01));
    drag = { x: e.clientX, y: e.clientY };
    redrawShown();
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    view.distance = Math.max(0.6, Math.min(8, view.distance * Math.exp(e.deltaY * 0.001)));
    redrawShown();
  }, { passive: false });
  addEventListener('resize', () => {
    resize();
    redrawShown();
  });
}

async function main() {
  if (flat) document.body.className = 'flat';
  try {
    device = await requestZovaDevice();
    view = new VolumeView(device, canvas);
    resize();
    wireUi();
    const src = params.get('src');
    if (src) {
      const response = await fetch(src);
      if (!response.ok) throw new Error(`failed to fetch ${src}: HTTP ${response.status}`);
      await load(await response.arrayBuffer());
      if (params.get('autoplay') === '1') play();
    }
  } catch (e) {
    report(e);
  }
}

main();

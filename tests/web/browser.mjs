// The browser side of the web tests: a static server on the loopback
// interface for the repository root (and the test files under /fixtures/),
// and Debian's Chromium, headless, with WebGPU on SwiftShader, driven by
// puppeteer-core. WebGPU needs a secure context, so pages come from
// http://localhost.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.json': 'application/json', '.wgsl': 'text/plain', '.css': 'text/css',
};

export const CHROMIUM_FLAGS = ['--headless=new', '--no-sandbox', '--enable-unsafe-webgpu',
  '--enable-features=Vulkan', '--use-vulkan=swiftshader', '--use-angle=swiftshader',
  '--force-color-profile=srgb', '--autoplay-policy=no-user-gesture-required'];

// ZOVA_CHROMIUM names another browser binary (and only that one).
export function chromiumPath() {
  const candidates = process.env.ZOVA_CHROMIUM ? [process.env.ZOVA_CHROMIUM]
    : ['/usr/bin/chromium', '/usr/bin/chromium-browser'];
  return candidates.find((p) => fs.existsSync(p)) ?? null;
}

// Serves `root` at / and `fixtures` at /fixtures/; resolves to { url, close }.
export function serve(root, fixtures) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let file;
    if (url.pathname === '/blank') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>blank</title>');
      return;
    }
    if (url.pathname.startsWith('/fixtures/'))
      file = path.join(fixtures, decodeURIComponent(url.pathname.slice('/fixtures/'.length)));
    else file = path.join(root, decodeURIComponent(url.pathname));
    const base = url.pathname.startsWith('/fixtures/') ? fixtures : root;
    if (!path.resolve(file).startsWith(path.resolve(base)) || !fs.existsSync(file) ||
        fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://localhost:${server.address().port}`,
      close: () => new Promise((r) => server.close(r)),
    }));
  });
}

// Launches Chromium; resolves to the browser, or to the reason it cannot
// run WebGPU pages here.
export async function launch(puppeteer, origin) {
  const executablePath = chromiumPath();
  if (!executablePath) return { skip: 'Debian\'s chromium is not installed' };
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, headless: true, args: CHROMIUM_FLAGS,
      protocolTimeout: 240000 });
  } catch (e) {
    return { skip: `Chromium did not start: ${e.message.split('\n')[0]}` };
  }
  const page = await browser.newPage();
  await page.goto(`${origin}/blank`);
  const adapter = await page.evaluate(async () =>
    !!navigator.gpu && !!(await navigator.gpu.requestAdapter()));
  await page.close();
  if (!adapter) {
    await browser.close();
    return { skip: 'Chromium has no WebGPU adapter' };
  }
  return { browser };
}

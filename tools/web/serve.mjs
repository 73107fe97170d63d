// Serves a built site directory on 127.0.0.1: static files only, with the
// types the browser insists on for modules, worklets and WebAssembly.
//   node tools/web/serve.mjs DIR [PORT]     (PORT 0: any free port)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
};

export function createSiteServer(dir) {
  const root = path.resolve(dir);
  return http.createServer((req, res) => {
    let p;
    try {
      p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    const file = path.join(root, p.endsWith('/') ? p + 'index.html' : p);
    // Nothing outside the site, and only plain files.
    if (!file.startsWith(root + path.sep) || req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(404).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {
        'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
        'cache-control': 'no-cache',
        'x-content-type-options': 'nosniff',
        // Same-origin isolation: not needed by the worklet today, harmless,
        // and it keeps shared memory available should the audio thread want it.
        'cross-origin-opener-policy': 'same-origin',
        'cross-origin-embedder-policy': 'require-corp',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2] || 'out/web';
  const port = Number(process.argv[3] ?? 8080);
  const server = createSiteServer(dir);
  server.listen(port, '127.0.0.1', () => {
    console.log(`Brezzo: open http://127.0.0.1:${server.address().port}/ and press Start (Ctrl+C stops)`);
  });
}

// One version everywhere: the project's (CMake) against the page's, in the
// checked-in page and as compiled into the plug-in, and the LV2 bundle's.
//   node check_version.mjs PROJECT_VERSION WEB_DIR STAMPED_PAGE_DIR LV2_BUNDLE
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const [project, webDir, stampedDir, bundle] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
const [major, minor, micro] = project.split('.');
const pageVersion = `${major}.${minor}`;

// Every version line of the page's scripts.
const versionsIn = (dir) => {
  const found = [];
  const walk = (d) => readdirSync(d).forEach((n) => {
    const p = join(d, n);
    if (statSync(p).isDirectory()) walk(p);
    else if (n.endsWith('.js')) found.push(...[...readFileSync(p, 'utf8').matchAll(/var VERSION = "([^"]*)";/g)].map((m) => m[1]));
  });
  walk(dir);
  return found;
};
for (const [what, dir] of [['checked-in page', webDir], ['page in the plug-in', stampedDir]]) {
  const found = versionsIn(dir);
  check(found.length === 1 && found[0] === pageVersion, `${what} says ${JSON.stringify(found)}, expected ["${pageVersion}"]`);
}

const nt = execFileSync('serdi', ['-i', 'turtle', '-o', 'ntriples', join(bundle, 'dsp.ttl'), `file://${bundle}/`]).toString();
const object = (pred) => (nt.split('\n').find((l) => l.includes(` <${pred}> `)) || '').split(' ').slice(2, -1).join(' ');
const int = (lit) => Number((lit.match(/^"(-?\d+)"/) || [])[1]);
const LV2 = 'http://lv2plug.in/ns/lv2core#';
check(int(object(`${LV2}minorVersion`)) === Number(minor), `LV2 minorVersion ${object(`${LV2}minorVersion`)}, expected ${minor}`);
check(int(object(`${LV2}microVersion`)) === Number(micro), `LV2 microVersion ${object(`${LV2}microVersion`)}, expected ${micro}`);
check(object('http://usefulinc.com/ns/doap#revision') === `"${project}"`, `LV2 release ${object('http://usefulinc.com/ns/doap#revision')}`);

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`version ok: ${project} (page ${pageVersion})`);

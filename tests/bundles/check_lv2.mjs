// Checks the built LV2 bundle the way a host sees it: lilv finds one plug-in at
// our fixed URI, lv2info reads it whole (class, maintainer, binary, ports),
// every TTL parses, and dsp.ttl declares the twenty parameters with the names,
// ranges and defaults of the engine's table.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const [bundle, tablesJson, uri] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };

const found = execFileSync('lv2ls', [], { env: { ...process.env, LV2_PATH: dirname(bundle) } })
  .toString().trim().split('\n').filter(Boolean);
check(found.length === 1 && found[0] === uri, `lv2ls lists ${JSON.stringify(found)}, expected [${uri}]`);

// The system's LV2 vocabulary lets lilv name the plug-in's class.
const info = (() => {
  try {
    return execFileSync('lv2info', [uri], {
      env: { ...process.env, LV2_PATH: `${dirname(bundle)}:/usr/lib/lv2` }, stdio: ['ignore', 'pipe', 'pipe'],
    }).toString();
  } catch (e) {
    failures.push(`lv2info fails: ${e.stderr || e.message}`);
    return '';
  }
})();
const field = (name) => (info.match(new RegExp(`^\\t${name}:\\s+(.*)$`, 'm')) || [])[1];
check(field('Name') === 'Brezzo', `lv2info name ${field('Name')}`);
check(field('Class') === 'Instrument Plugin', `lv2info class ${field('Class')}`);
check(/^mailto:[^@\s]+@[^@\s]+$/.test(field('Author Email') ?? ''), `maintainer mailbox ${field('Author Email')}`);
const binary = field('Binary');
check(binary?.startsWith('file://') && existsSync(fileURLToPath(binary)), `binary ${binary}`);
const ports = info.split(/\n\tPort \d+:\n/).slice(1);
const portsOf = (...types) => ports.filter((p) => types.every((t) => p.includes(t)));
check(portsOf('lv2core#AudioPort', 'lv2core#OutputPort').length === 2, 'two audio outputs');
check(portsOf('lv2core#AudioPort', 'lv2core#InputPort').length === 0, 'no audio inputs');
check(portsOf('atom#AtomPort', 'lv2core#InputPort', 'lv2core#control').length === 1, 'one control input for MIDI and parameters');
check(portsOf('lv2core#latency', 'lv2core#reportsLatency').length === 1, 'a port reporting latency');

const triples = [];
for (const f of readdirSync(bundle).filter((n) => n.endsWith('.ttl'))) {
  try {
    const nt = execFileSync('serdi', ['-i', 'turtle', '-o', 'ntriples', join(bundle, f), `file://${bundle}/`],
      { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
    if (f === 'dsp.ttl') triples.push(...nt.split('\n').filter(Boolean));
  } catch (e) {
    failures.push(`serdi rejects ${f}: ${e.stderr}`);
  }
}

const LV2 = 'http://lv2plug.in/ns/lv2core#';
const RDF_TYPE = '<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>';
const LABEL = '<http://www.w3.org/2000/01/rdf-schema#label>';
const value = (subject, pred) => {
  const t = triples.find((l) => l.startsWith(`${subject} ${pred} `));
  return t ? t.slice(subject.length + pred.length + 2, -2).trim() : undefined;
};
const num = (lit) => lit === undefined ? NaN : Number(lit.replace(/^"([^"]*)".*$/, '$1'));

const declared = triples.filter((l) => l.includes(` ${RDF_TYPE} <${LV2}Parameter>`)).map((l) => l.split(' ')[0]);
const { params } = JSON.parse(readFileSync(tablesJson, 'utf8'));
check(declared.length === params.length, `dsp.ttl declares ${declared.length} parameters, expected ${params.length}`);
params.forEach((p, i) => {
  const s = `<${uri}:${p.id}>`;
  check(declared[i] === s, `parameter ${i} is ${declared[i]}, expected ${s}`);
  check(value(s, LABEL) === `"${p.name}"`, `${p.id} label ${value(s, LABEL)}`);
  for (const [key, want] of [['minimum', p.min], ['maximum', p.max], ['default', p.def]]) {
    const got = num(value(s, `<${LV2}${key}>`));
    check(Math.abs(got - want) < 1e-5 * Math.max(1, Math.abs(want)), `${p.id} ${key} ${got}, expected ${want}`);
  }
});

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`LV2 bundle ok: ${uri}, ${params.length} parameters`);

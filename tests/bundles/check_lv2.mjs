// Checks the built LV2 bundle the way a host sees it: lilv finds one plug-in at
// our fixed URI, lv2info reads it whole (class, maintainer, binary, ports),
// every TTL parses and passes sord_validate against the system's LV2 schemas,
// and dsp.ttl declares the twenty parameters with the names, ranges and
// defaults of the engine's table (as float literals), choices whose labelled
// values lie in their declared range, and the licence.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const [bundle, tablesJson, uri, license] = process.argv.slice(2);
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

// Validation against the LV2 schemas (from lv2-dev). The one kind of error
// left is by design: parameters carry lv2:portProperty (enumeration, toggled),
// which the schema allows on ports only, and hosts read on parameters to show
// a list or a switch.
const ttls = readdirSync(bundle).filter((n) => n.endsWith('.ttl')).map((n) => join(bundle, n));
const schemas = readdirSync('/usr/lib/lv2').filter((d) => d.endsWith('.lv2'))
  .flatMap((d) => readdirSync(join('/usr/lib/lv2', d)).filter((n) => n.endsWith('.ttl')).map((n) => join('/usr/lib/lv2', d, n)));
const sord = (() => {
  try {
    return execFileSync('sord_validate', [...schemas, ...ttls], { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  } catch (e) {
    return `${e.stdout}${e.stderr}`;
  }
})();
const byDesign = (e) => e.message === 'Subject not in domain <http://lv2plug.in/ns/lv2core#Port>'
  && e.subject.startsWith(`${uri}:`) && e.predicate === 'http://lv2plug.in/ns/lv2core#portProperty';
// Each error is a message line and the subject, predicate and object below it.
const sordErrors = sord.split(/^error: /m).slice(1).map((chunk) => {
  const [message, ...rest] = chunk.split('\n');
  const [subject, predicate, object] = rest.map((l) => l.trim()).filter(Boolean);
  return { message: message.trim(), subject, predicate, object };
});
check(/Found \d+ errors? among \d+ files/.test(sord), `sord_validate did not run: ${sord.slice(0, 400)}`);
for (const e of sordErrors.filter((x) => !byDesign(x))) failures.push(`sord_validate: ${e.message} ${e.subject} ${e.predicate} ${e.object}`);

const LV2 = 'http://lv2plug.in/ns/lv2core#';
const RDF_TYPE = '<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>';
const LABEL = '<http://www.w3.org/2000/01/rdf-schema#label>';
const RDF_VALUE = '<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>';
const value = (subject, pred) => {
  const t = triples.find((l) => l.startsWith(`${subject} ${pred} `));
  return t ? t.slice(subject.length + pred.length + 2, -2).trim() : undefined;
};
// xsd:decimal or xsd:double: Turtle reads a bare whole number as xsd:integer.
const isFloatLiteral = (lit) => /\^\^<http:\/\/www\.w3\.org\/2001\/XMLSchema#(decimal|double|float)>$/.test(lit ?? '');
const scalePoints = (subject) => triples
  .filter((l) => l.startsWith(`${subject} <${LV2}scalePoint> `))
  .map((l) => l.split(' ')[2])
  .map((node) => ({ label: JSON.parse(value(node, LABEL) ?? '""'), literal: value(node, RDF_VALUE), value: num(value(node, RDF_VALUE)) }))
  .sort((a, b) => a.value - b.value);
const num = (lit) => lit === undefined ? NaN : Number(lit.replace(/^"([^"]*)".*$/, '$1'));

const declared = triples.filter((l) => l.includes(` ${RDF_TYPE} <${LV2}Parameter>`)).map((l) => l.split(' ')[0]);
const { params, types } = JSON.parse(readFileSync(tablesJson, 'utf8'));
check(declared.length === params.length, `dsp.ttl declares ${declared.length} parameters, expected ${params.length}`);
params.forEach((p, i) => {
  const s = `<${uri}:${p.id}>`;
  check(declared[i] === s, `parameter ${i} is ${declared[i]}, expected ${s}`);
  check(value(s, LABEL) === `"${p.name}"`, `${p.id} label ${value(s, LABEL)}`);
  for (const [key, want] of [['minimum', p.min], ['maximum', p.max], ['default', p.def]]) {
    const lit = value(s, `<${LV2}${key}>`);
    const got = num(lit);
    check(Math.abs(got - want) < 1e-5 * Math.max(1, Math.abs(want)), `${p.id} ${key} ${got}, expected ${want}`);
    check(isFloatLiteral(lit), `${p.id} ${key} is written ${lit}, not as a float`);
  }
  // A host showing a choice's labels sets the value next to the label.
  const points = scalePoints(s);
  if (points.length) {
    const labels = p.id === 'type' ? types.map((t) => t.name) : points.map((x) => x.label);
    const want = labels.map((_, i) => p.min + (i * (p.max - p.min)) / (labels.length - 1));
    check(JSON.stringify(points.map((x) => x.label)) === JSON.stringify(labels), `${p.id} labels ${points.map((x) => x.label)}`);
    check(points.every((x, i) => Math.abs(x.value - want[i]) < 1e-6 && isFloatLiteral(x.literal)),
      `${p.id} labelled values ${points.map((x) => x.literal)}, expected ${want}`);
  }
});

const DOAP = 'http://usefulinc.com/ns/doap#';
check(value(`<${uri}>`, `<${DOAP}license>`) === `<${license}>`, `licence ${value(`<${uri}>`, `<${DOAP}license>`)}`);

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`LV2 bundle ok: ${uri}, ${params.length} parameters`);

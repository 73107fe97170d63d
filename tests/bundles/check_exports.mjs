// A plug-in binary exports its format's entry points and nothing else: two
// plug-ins in one host process that both export the same C++ names can bind
// to each other's code. Lists `nm -D --defined-only` of the binary and fails
// on any symbol outside the allowed list, or on a required one missing.
// An executable exports none of its own; it holds copies of some of the
// system libraries' objects (copy relocations, named with their library's
// version, like _ZTISt9bad_alloc@GLIBCXX_3.4), which are theirs.
//   node check_exports.mjs BINARY REQUIRED,... [OPTIONAL,...]
//   node check_exports.mjs --executable BINARY
import { execFileSync } from 'node:child_process';

const args = process.argv.slice(2);
const executable = args[0] === '--executable';
const [binary, required = '', optional = ''] = executable ? args.slice(1) : args;
const systemCopy = (n) => executable && /@(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+$/.test(n);
const names = (list) => list.split(',').filter(Boolean);
const allowed = new Set([...names(required), ...names(optional)]);

const exported = execFileSync('nm', ['-D', '--defined-only', '--format=posix', binary]).toString()
  .split('\n').filter(Boolean).map((l) => l.split(' ')[0]);
const extra = exported.filter((n) => !allowed.has(n) && !systemCopy(n));
const missing = names(required).filter((n) => !exported.includes(n));

if (extra.length || missing.length) {
  if (extra.length) console.error(`${binary} exports ${extra.length} symbols outside the allowed list:\n  ${extra.join('\n  ')}`);
  if (missing.length) console.error(`${binary} does not export ${missing.join(', ')}`);
  process.exit(1);
}
console.log(`exports ok: ${binary}: ${exported.join(', ') || 'nothing'}`);

// Parses a file with a .ksy through Kaitai Struct's JavaScript runtime and
// writes it with JSON.stringify (or as indented text); prints the time and
// the number of leaf fields to the error stream.
//   node kaitai_run.js MODULES_DIR FORMAT.ksy FILE json|text
const path = require('path');
const fs = require('fs');
const [modulesGiven, ksy, file, form] = process.argv.slice(2);
const modules = path.resolve(modulesGiven);
const runtime = require(path.join(modules, 'kaitai-struct'));
const KaitaiStream = runtime.KaitaiStream || runtime;
const compiler = require(path.join(modules, 'kaitai-struct-compiler'));

compiler.compile('javascript', JSON.parse(fs.readFileSync(ksy, 'utf8')), null, false).then((files) => {
  const name = Object.keys(files)[0];
  const module = { exports: {} };
  new Function('module', 'exports', 'require', files[name])(module, module.exports, (m) =>
    m === 'kaitai-struct/KaitaiStream' ? KaitaiStream : require(m));
  const Format = Object.values(module.exports)[0] || module.exports;
  const start = process.hrtime.bigint();
  const parsed = new Format(new KaitaiStream(fs.readFileSync(file)));
  let fields = 0;
  const skip = (key, value) => {
    if (key.startsWith('_')) return undefined;
    if (typeof value !== 'object' || value === null) fields++;
    if (value instanceof Uint8Array) { fields++; return Buffer.from(value).toString('hex'); }
    return value;
  };
  let out;
  if (form === 'json') {
    out = JSON.stringify(parsed, skip);
  } else {
    const lines = [];
    const walk = (name, v, depth) => {
      if (typeof v !== 'object' || v === null || v instanceof Uint8Array) {
        fields++;
        lines.push(' '.repeat(depth * 2) + name + ' = ' + (v instanceof Uint8Array ? Buffer.from(v).toString('hex') : v));
        return;
      }
      lines.push(' '.repeat(depth * 2) + name);
      for (const k of Object.keys(v)) if (!k.startsWith('_')) walk(k, v[k], depth + 1);
    };
    walk('root', parsed, 0);
    out = lines.join('\n');
  }
  fs.writeFileSync('/dev/null', out);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  process.stderr.write(JSON.stringify({ seconds, fields }) + '\n');
});

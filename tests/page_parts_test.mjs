// The page's parts (preview/*.js) keep their state in the one object the page's start makes:
// each file only declares, at its top level functions and constants, and nothing runs until
// the start calls. Read without a browser: node --test page_parts_test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const folder = new URL('../preview/', import.meta.url);
const parts = fs.readdirSync(folder).filter((f) => f.endsWith('.js')).sort();

const KEYWORDS_BEFORE_VALUE = new Set(['return', 'typeof', 'case', 'in', 'of', 'new', 'delete',
  'void', 'throw', 'instanceof', 'else', 'do', 'await', 'yield']);

// The file's code as tokens ({ text, line, depth, inside }), comments left out, and each
// string, template and regular expression one token of its first character; depth counts the
// brackets of every kind around the token (a template's ${ } counting as one), and inside is
// the innermost.
function tokens(source) {
  const out = [];
  const stack = []; // open brackets, and '`' for a template whose ${ } is being read
  let i = 0, line = 1, prev = null;
  const push = (text) => out.push({ text, line, depth: stack.length, inside: stack[stack.length - 1] });
  const value = (text) => { push(text); prev = 'value'; };
  const at = (k) => source[i + k];
  const skipQuoted = (quote) => {
    for (++i; i < source.length && source[i] !== quote; ++i) {
      if (source[i] === '\\') ++i;
      else if (source[i] === '\n') ++line;
    }
    ++i;
  };
  // The text of a template from i up to its end or its next `${`, which it enters.
  const templateText = () => {
    for (; i < source.length; ++i) {
      if (source[i] === '\\') { ++i; continue; }
      if (source[i] === '\n') ++line;
      if (source[i] === '`') { ++i; return; }
      if (source[i] === '$' && source[i + 1] === '{') { i += 2; stack.push('`'); return; }
    }
  };
  while (i < source.length) {
    const c = source[i];
    if (c === '\n') { ++line; ++i; continue; }
    if (/\s/.test(c)) { ++i; continue; }
    if (c === '/' && at(1) === '/') { while (i < source.length && source[i] !== '\n') ++i; continue; }
    if (c === '/' && at(1) === '*') {
      const end = source.indexOf('*/', i + 2);
      for (; i < end; ++i) if (source[i] === '\n') ++line;
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'") { value(c); skipQuoted(c); continue; }
    if (c === '`') { value(c); ++i; templateText(); continue; }
    if (c === '/' && (prev === null || (prev !== 'value' && prev !== ')' && prev !== ']' &&
      !/^[\w$]+$/.test(prev)) || KEYWORDS_BEFORE_VALUE.has(prev))) {
      // A regular expression: to its closing slash outside a class, then its flags.
      value(c);
      let inClass = false;
      for (++i; i < source.length; ++i) {
        if (source[i] === '\\') { ++i; continue; }
        if (source[i] === '[') inClass = true;
        else if (source[i] === ']') inClass = false;
        else if (source[i] === '/' && !inClass) break;
      }
      for (++i; /\w/.test(source[i] || ''); ++i);
      continue;
    }
    const word = /^[\w$]+/.exec(source.slice(i, i + 200));
    const text = word ? word[0] :
      (/^(=>|===|!==|==|!=|<=|>=|\+\+|--|\+=|-=|\*=|\/=|%=|&&=|\|\|=|\?\?=|\|=|&=|\^=|<<=|>>=|\.\.\.|\?\.)/
        .exec(source.slice(i, i + 4)) || [c])[0];
    if (text === '}' && stack[stack.length - 1] === '`') {
      stack.pop();
      ++i;
      templateText();
      prev = 'value';
      continue;
    }
    if (text === ')' || text === ']' || text === '}') stack.pop();
    push(text);
    if (text === '(' || text === '[' || text === '{') stack.push(text);
    i += text.length;
    prev = text;
  }
  return out;
}

const ASSIGNMENTS = new Set(['=', '+=', '-=', '*=', '/=', '%=', '&&=', '||=', '??=', '|=', '&=',
  '^=', '<<=', '>>=']);

// What the file breaks of its parts' rules, as "file:line what" lines.
function faults(name, source) {
  const list = [], all = tokens(source), constants = new Set(), declared = new Set();
  for (let k = 0; k < all.length; ++k) {
    const t = all[k];
    if (t.text !== 'let' && t.text !== 'var' && t.text !== 'const') continue;
    // The names declared: each first word after the keyword or a comma at the same depth.
    const names = [];
    for (let j = k + 1; j < all.length && all[j].depth >= t.depth; ++j) {
      if (all[j].depth !== t.depth) continue;
      if (j === k + 1 || all[j - 1].text === ',') {
        names.push(all[j].text);
        declared.add(j);
      }
      if (all[j].text === ';' || (j > k + 1 && /^(let|const|var|function|for|if|return)$/
        .test(all[j].text))) break;
    }
    if (t.depth === 0 && t.text !== 'const')
      list.push(`${name}:${t.line} top-level ${t.text} ${names.join(', ')}`);
    else if (t.text !== 'const')
      for (const n of names) if (/^[A-Z][A-Z0-9_]+$/.test(n))
        list.push(`${name}:${t.line} ${n} written as a constant, declared with ${t.text}`);
    if (t.depth === 0 && t.text === 'const') for (const n of names) constants.add(n);
  }
  return { list, constants, all, declared };
}

// A top-level constant assigned anywhere in the parts, other than where it is declared.
function assigned(name, { all, declared }, constants) {
  const list = [];
  for (let k = 0; k < all.length; ++k) {
    const t = all[k], before = all[k - 1]?.text, after = all[k + 1]?.text;
    // Not the name itself: a member of the same name, a member of what it holds, or a
    // parameter's default.
    if (!constants.has(t.text) || declared.has(k) || before === '.' || before === '?.' ||
      after === '.' || after === '[' || after === '?.' ||
      (t.inside === '(' && (before === '(' || before === ',') && after === '=')) continue;
    if (ASSIGNMENTS.has(after) || after === '++' || after === '--' || before === '++' ||
      before === '--')
      list.push(`${name}:${t.line} assigns the constant ${t.text}`);
  }
  return list;
}

const read = (f) => fs.readFileSync(new URL(f, folder), 'utf8');

test('the parts declare only functions and constants at their top level', () => {
  const found = [], constants = new Set(), files = [];
  for (const f of parts) {
    const r = faults(f, read(f));
    found.push(...r.list);
    for (const n of r.constants) constants.add(n);
    files.push([f, r]);
  }
  for (const [f, r] of files) found.push(...assigned(f, r, constants));
  assert.deepEqual(found, []);
});

test('nothing in a part runs before the page starts', () => {
  // The parts joined as the live view's page joins them (the build's list, then the live
  // view's part), without the start, where there is no page: no document, no timers.
  const listed = /set\(page_script([^)]*)\)/.exec(fs.readFileSync(new URL('../CMakeLists.txt',
    import.meta.url), 'utf8'));
  const order = [...listed[1].matchAll(/preview\/([\w.]+\.js)/g)].map((m) => m[1]);
  order.push('page_live.js');
  assert.deepEqual(order.slice().sort(), parts);
  const script = order.map(read).join('');
  assert.doesNotThrow(() => vm.runInNewContext(`(function () {'use strict';\n${script}})();`, {}));
});

test('the rules are seen', () => {
  const cases = [
    ['let a = 1;\nfunction f() { let b = 2; }', ['t.js:1 top-level let a']],
    ['var a, b = [1, 2];', ['t.js:1 top-level var a, b']],
    ['const A = 1;\nfunction f() { A += 2; }', ['t.js:2 assigns the constant A']],
    ['const A = 1, B = 2;\nfunction f(p) { p.A = 3; const A = 4; B++; }',
      ['t.js:2 assigns the constant B']],
    ['function f() {\n  let FINDING = 1;\n}', ['t.js:2 FINDING written as a constant, declared with let']],
    ["const s = `${'}'}`;\nconst r = /[/`]/g;\n// let x\nlet y;", ['t.js:4 top-level let y']],
    ['function f() {\n  return `a${`b${1}`}`;\n}\nlet z;', ['t.js:4 top-level let z']],
    ['const a = { b: 1, c: [2] };\nconst f = (x = 1) => x / 2 / 3;\n++a.b;\na.c[0] = 1;', []],
    ['const a = 1;\n--a;', ['t.js:2 assigns the constant a']],
    ["const a = 1;\nfunction f(b, a = 'x') { return (a) => a; }", []],
  ];
  for (const [source, want] of cases) {
    const r = faults('t.js', source);
    assert.deepEqual([...r.list, ...assigned('t.js', r, r.constants)], want, source);
  }
});

#!/usr/bin/env node
// Prints the folder-level import graph of web/src: one line per folder with the folders it
// imports from, then every cycle between folders and every cycle between files. Exits 1 when
// there is a cycle, so it can guard a build as well as explain one.
//
//   node scripts/import-graph.mjs          folder → folders it imports
//   node scripts/import-graph.mjs --files  also names the files behind each edge
//   node scripts/import-graph.mjs --check  prints only the cycles, if any
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const srcRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../src');
const showFiles = process.argv.includes('--files');
const checkOnly = process.argv.includes('--check');

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    const isSource = /\.(ts|tsx)$/.test(name) && !/\.(test|itest)\.tsx?$/.test(name);
    return isSource && !name.endsWith('.d.ts') ? [path] : [];
  });
}

// A file's folder relative to src; files directly in src form the folder "(root)".
function folderOf(file) {
  const dir = relative(srcRoot, dirname(file)).split('\\').join('/');
  return dir === '' ? '(root)' : dir;
}

const importPattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)['"](\.{1,2}(?:\/[^'"]+)?)['"]/g;

// The source file an import names: the module itself or a folder's index.
function fileOfTarget(target) {
  for (const candidate of [`${target}.ts`, `${target}.tsx`, target, join(target, 'index.ts')]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // Not this candidate; try the next.
    }
  }
  return null;
}

const edges = new Map(); // folder → Map(folder → Set(file pair))
const fileEdges = new Map(); // file → Set(file)
for (const file of sourceFiles(srcRoot)) {
  const from = folderOf(file);
  fileEdges.set(file, new Set());
  for (const match of readFileSync(file, 'utf8').matchAll(importPattern)) {
    const target = resolve(dirname(file), match[1]);
    const targetFile = fileOfTarget(target);
    if (targetFile !== null && /\.tsx?$/.test(targetFile)) fileEdges.get(file).add(targetFile);
    const to = folderOfTarget(target);
    if (to === from) continue;
    if (!edges.has(from)) edges.set(from, new Map());
    const targets = edges.get(from);
    if (!targets.has(to)) targets.set(to, new Set());
    targets.get(to).add(`${relative(srcRoot, file)} → ${match[1]}`);
  }
}

// An import names a file (folder of that file) or a folder's index (that folder).
function folderOfTarget(target) {
  try {
    if (statSync(target).isDirectory()) return folderOf(join(target, 'index.ts'));
  } catch {
    // Not a folder: a module path without its extension.
  }
  return folderOf(target);
}

const folders = [
  ...new Set([...edges.keys(), ...[...edges.values()].flatMap((m) => [...m.keys()])]),
];
folders.sort();
for (const folder of checkOnly ? [] : folders) {
  const targets = [...(edges.get(folder)?.keys() ?? [])].sort();
  console.log(`${folder} → ${targets.length ? targets.join(', ') : '(nothing)'}`);
  if (showFiles) {
    for (const target of targets) {
      for (const line of [...edges.get(folder).get(target)].sort()) console.log(`    ${line}`);
    }
  }
}

// Strongly connected components (Tarjan): any component of more than one node is a cycle.
function cyclesOf(graph, nodes) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const cycles = [];
  let counter = 0;
  function visit(node) {
    index.set(node, counter);
    low.set(node, counter);
    counter += 1;
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node)?.keys() ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node), low.get(next)));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node), index.get(next)));
      }
    }
    if (low.get(node) === index.get(node)) {
      const component = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        component.push(member);
      } while (member !== node);
      if (component.length > 1) cycles.push(component.sort());
    }
  }
  for (const node of nodes) if (!index.has(node)) visit(node);
  return cycles;
}

const cycles = cyclesOf(edges, folders);
const fileCycles = cyclesOf(fileEdges, [...fileEdges.keys()]).map((cycle) =>
  cycle.map((file) => relative(srcRoot, file).split('\\').join('/')),
);

if (cycles.length === 0 && fileCycles.length === 0) {
  if (!checkOnly) console.log(`\n${folders.length} folders, no cycles between folders or files.`);
} else {
  console.log('');
  for (const cycle of cycles) console.log(`cycle: ${cycle.join(' ↔ ')}`);
  for (const cycle of fileCycles) console.log(`file cycle: ${cycle.join(' ↔ ')}`);
  process.exitCode = 1;
}

// Writes wireglobe's coastline file from Natural Earth's 1:50m land polygons
// as world-atlas ships them. Usage: node make-data.mjs [output path]
// (default: data.dat at the repository root). The output depends only on
// the pinned packages: every step below is deterministic, and the geometry
// uses only + - * / and comparisons, which IEEE arithmetic makes bit-exact
// on every machine and Node version.

import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const topojson = require("topojson-client");

// The saver reads exactly this many records, break records included.
const RECORD_COUNT = 61656;

const DECIMALS = 6;
// Natural Earth closes Antarctica along the pole; world-atlas keeps that
// closure as a ring at latitude -89.999. No real coast comes this close.
const POLE_LATITUDE = -89.99;

// Fixed decimals with trailing zeros trimmed: plain decimal text, no
// exponent, and the same for every run. -0 is written as 0.
function formatNumber(value) {
  let text = value.toFixed(DECIMALS);
  if (text.includes(".")) text = text.replace(/0+$/, "").replace(/\.$/, "");
  return text === "-0" ? "0" : text;
}

// Coordinates are rounded once, up front, so that every decision below is
// taken on the values that end up in the file.
function roundedPoint([lon, lat]) {
  return [Number(formatNumber(lon)), Number(formatNumber(lat))];
}

function samePoint(a, b) {
  return a[0] === b[0] && a[1] === b[1];
}

// An edge that the source added to close a polygon rather than to follow a
// coast: along the cut at the antimeridian, or along the south pole.
function isArtificialEdge(a, b) {
  const onAntimeridian = Math.abs(a[0]) === 180 && Math.abs(b[0]) === 180;
  const atPole = a[1] <= POLE_LATITUDE && b[1] <= POLE_LATITUDE;
  return onAntimeridian || atPole;
}

// A real coast segment that crosses the antimeridian, stored as a jump of
// more than half the world in longitude.
function crossesAntimeridian(a, b) {
  return Math.abs(b[0] - a[0]) > 180;
}

// Where a crossing segment meets the antimeridian: the point on a's side
// and the same place seen from b's side.
function crossingPoints(a, b) {
  const side = a[0] < 0 ? -180 : 180;
  const bLon = b[0] + (side < 0 ? -360 : 360);
  const t = (side - a[0]) / (bLon - a[0]);
  const lat = Number(formatNumber(a[1] + t * (b[1] - a[1])));
  return [
    [side, lat],
    [-side, lat],
  ];
}

function pushDistinct(line, point) {
  if (line.length === 0 || !samePoint(line[line.length - 1], point)) line.push(point);
}

// Turns one closed ring into polylines. A ring without artificial edges or
// crossings stays closed, its first point repeated at the end. Otherwise it
// is walked from just after one cut all the way round to that cut, so each
// cut becomes the ends of polylines and the ring is split no more than it
// must be. Points that only touch artificial edges are left out.
function ringToPolylines(ring) {
  const vertices = [];
  for (const p of ring.map(roundedPoint)) pushDistinct(vertices, p);
  while (vertices.length > 1 && samePoint(vertices[0], vertices[vertices.length - 1])) vertices.pop();
  const n = vertices.length;
  if (n < 3) return []; // a ring with no area is no coast

  const at = (i) => vertices[i % n];
  const kind = (i) => {
    const a = at(i);
    const b = at(i + 1);
    if (isArtificialEdge(a, b)) return "artificial";
    if (crossesAntimeridian(a, b)) return "crossing";
    return "coast";
  };
  const firstCut = [...Array(n).keys()].find((i) => kind(i) !== "coast");
  if (firstCut === undefined) return [[...vertices, vertices[0]]];

  const polylines = [];
  let line = [];
  const finish = () => {
    if (line.length >= 2) polylines.push(line);
    line = [];
  };
  // Edge i joins vertex i to vertex i + 1; walking starts at the vertex after
  // the first cut and ends by taking that cut again.
  const openAfter = (i) => {
    if (kind(i) === "crossing") line.push(crossingPoints(at(i), at(i + 1))[1]);
    pushDistinct(line, at(i + 1));
  };
  openAfter(firstCut);
  for (let step = 1; step <= n; step++) {
    const i = firstCut + step;
    const k = kind(i);
    if (k === "coast") {
      if (step < n) pushDistinct(line, at(i + 1));
      continue;
    }
    if (k === "crossing") pushDistinct(line, crossingPoints(at(i), at(i + 1))[0]);
    finish();
    if (step < n) openAfter(i);
  }
  return polylines;
}

// Cosine of an angle in degrees, |deg| <= 90, from its Taylor series: enough
// terms for 1e-9, and no library call whose last bit might differ between
// Node versions.
function cosDegrees(deg) {
  const x = (deg * Math.PI) / 180;
  const x2 = x * x;
  let term = 1;
  let sum = 1;
  for (let k = 1; k <= 10; k++) {
    term *= -x2 / ((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

// Triangle area as seen on the globe, in square degrees at the equator: the
// plane area in longitude and latitude, with longitude shrunk by the cosine
// of the middle point's latitude.
function effectiveArea(a, b, c) {
  const cross = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
  return (Math.abs(cross) / 2) * cosDegrees(b[1]);
}

// Binary min-heap of [area, id, version]; ties go to the lower id, which is
// the point's place in the file, so the result never depends on heap layout.
class MinHeap {
  constructor() {
    this.items = [];
  }
  static less(x, y) {
    return x[0] < y[0] || (x[0] === y[0] && x[1] < y[1]);
  }
  push(item) {
    const a = this.items;
    a.push(item);
    let i = a.length - 1;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (!MinHeap.less(a[i], a[parent])) break;
      [a[i], a[parent]] = [a[parent], a[i]];
      i = parent;
    }
  }
  pop() {
    const a = this.items;
    const top = a[0];
    const last = a.pop();
    if (a.length > 0) {
      a[0] = last;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        const r = l + 1;
        let m = i;
        if (l < a.length && MinHeap.less(a[l], a[m])) m = l;
        if (r < a.length && MinHeap.less(a[r], a[m])) m = r;
        if (m === i) break;
        [a[i], a[m]] = [a[m], a[i]];
        i = m;
      }
    }
    return top;
  }
  get size() {
    return this.items.length;
  }
}

function recordCount(polylines) {
  const points = polylines.reduce((sum, line) => sum + line.length, 0);
  return points + Math.max(0, polylines.length - 1);
}

// Visvalingam–Whyatt over all polylines at once: removes the interior point
// whose triangle with its neighbours is smallest until `target` records are
// left. End points always stay, and a closed ring keeps at least three
// distinct points, so nothing is flattened into a line. Tiny rings are kept
// whole: there are more than enough points to spare. As usual the area of
// a neighbour never drops below that of the point just removed, so the
// removals come in order of significance.
function reduce(polylines, target) {
  let excess = recordCount(polylines) - target;
  if (excess < 0) throw new Error(`only ${recordCount(polylines)} records, fewer than ${target}`);

  const nodes = []; // one per point, linked to its neighbours in the polyline
  const remaining = polylines.map((line) => line.length);
  const minimum = polylines.map((line) => (samePoint(line[0], line[line.length - 1]) ? 4 : 2));
  const heap = new MinHeap();
  const firstNode = [];
  for (const [li, line] of polylines.entries()) {
    firstNode.push(nodes.length);
    for (let pi = 0; pi < line.length; pi++) {
      const id = nodes.length;
      nodes.push({
        line: li,
        point: line[pi],
        prev: pi > 0 ? id - 1 : -1,
        next: pi + 1 < line.length ? id + 1 : -1,
        area: Infinity,
        version: 0,
        alive: true,
      });
    }
  }
  const score = (id, floor) => {
    const node = nodes[id];
    if (node.prev < 0 || node.next < 0) return; // end points are never candidates
    node.area = Math.max(floor, effectiveArea(nodes[node.prev].point, node.point, nodes[node.next].point));
    node.version++;
    heap.push([node.area, id, node.version]);
  };
  for (let id = 0; id < nodes.length; id++) score(id, 0);

  let largestRemoved = 0;
  let removed = 0;
  while (excess > 0) {
    if (heap.size === 0) throw new Error(`cannot remove ${excess} more records without losing a shape`);
    const [area, id, version] = heap.pop();
    const node = nodes[id];
    if (!node.alive || version !== node.version) continue; // stale entry
    if (remaining[node.line] <= minimum[node.line]) continue; // shape would be lost
    // Nor may a shortcut run along a cut, e.g. between two ends on the
    // antimeridian; the point is looked at again if a neighbour goes.
    const prev = nodes[node.prev].point;
    const next = nodes[node.next].point;
    if (isArtificialEdge(prev, next) || crossesAntimeridian(prev, next)) continue;
    node.alive = false;
    remaining[node.line]--;
    excess--;
    removed++;
    largestRemoved = area;
    nodes[node.prev].next = node.next;
    nodes[node.next].prev = node.prev;
    score(node.prev, area);
    score(node.next, area);
  }

  const result = polylines.map((_, li) => {
    const line = [];
    for (let id = firstNode[li]; id >= 0; id = nodes[id].next) line.push(nodes[id].point);
    return line;
  });
  return { polylines: result, removed, largestRemoved };
}

// One record a line, "lon,lat" or "NA,NA". Breaks stand only between two
// polylines: a break at either end of the file would separate nothing.
function formatRecords(polylines) {
  const lines = [];
  for (const [li, line] of polylines.entries()) {
    if (li > 0) lines.push("NA,NA");
    for (const [lon, lat] of line) lines.push(`${formatNumber(lon)},${formatNumber(lat)}`);
  }
  return lines.join("\n") + "\n";
}

function loadLandRings() {
  const topology = JSON.parse(readFileSync(require.resolve("world-atlas/land-50m.json"), "utf8"));
  const land = topojson.feature(topology, topology.objects.land);
  const rings = [];
  for (const feature of land.features) {
    const g = feature.geometry;
    const polygons = g.type === "Polygon" ? [g.coordinates] : g.coordinates;
    for (const polygon of polygons) rings.push(...polygon);
  }
  return rings;
}

function main() {
  const started = process.hrtime.bigint();
  const output = process.argv[2] ?? fileURLToPath(new URL("../data.dat", import.meta.url));
  const rings = loadLandRings();
  const polylines = rings.flatMap(ringToPolylines);
  const before = recordCount(polylines);
  const { polylines: reduced, removed, largestRemoved } = reduce(polylines, RECORD_COUNT);
  const text = formatRecords(reduced);
  const written = text.split("\n").length - 1;
  if (written !== RECORD_COUNT) throw new Error(`wrote ${written} records, not ${RECORD_COUNT}`);
  writeFileSync(output, text);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  console.error(
    `${output}: ${rings.length} rings -> ${reduced.length} polylines, ${before} records -> ${written} ` +
      `(${removed} points removed, largest effective area ${largestRemoved.toPrecision(3)} sq deg) in ${ms.toFixed(0)} ms`,
  );
}

main();

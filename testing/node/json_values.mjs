// Each line is JSON text written by Zuvo; the answer is what JSON.parse made of it, written
// back with the members of every object in sorted order, or "fail ..." when it does not parse.
import { judgeLines } from './lines.mjs';

const sorted = (value) => {
  if (Array.isArray(value)) return value.map(sorted);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])]));
  }
  return value;
};

await judgeLines((line) => JSON.stringify(sorted(JSON.parse(line))));

// Shared plumbing of the judges: cases arrive one per line on standard input, and each answer
// (a judge may answer with a promise) goes out as one line, in the same order.
import { createInterface } from 'node:readline';

export async function judgeLines(judge) {
  const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
  const answers = [];
  for await (const line of input) {
    if (line.length === 0) continue;
    try {
      answers.push(await judge(line));
    } catch (error) {
      answers.push(`fail ${String(error && error.message ? error.message : error).replace(/\s+/g, ' ')}`);
    }
  }
  process.stdout.write(answers.join('\n') + '\n');
}

export const hexOf = (bytes) => Buffer.from(bytes).toString('hex');
export const bytesOf = (hex) => new Uint8Array(Buffer.from(hex, 'hex'));

// Judges URL origins with Node's own URL class. Each line is a JSON string; the answer is
// {"ok":false} when it does not parse, else {"ok":true,"origin":...}.
import { judgeLines } from './lines.mjs';

await judgeLines((line) => {
  try {
    return JSON.stringify({ ok: true, origin: new URL(JSON.parse(line)).origin });
  } catch {
    return JSON.stringify({ ok: false });
  }
});

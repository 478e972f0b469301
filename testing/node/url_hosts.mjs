// Judges URLs with whatwg-url, which follows the URL standard of today. Each line is a JSON
// string; the answer is {"ok":false} or {"ok":true,"href":...}.
import { URL } from 'whatwg-url';
import { judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const input = JSON.parse(line);
  try {
    return JSON.stringify({ ok: true, href: new URL(input).href });
  } catch (error) {
    return JSON.stringify({ ok: false });
  }
});

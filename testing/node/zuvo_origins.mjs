// Judges community origins. Each line is a JSON string, an origin as a person might enter it; the
// answer is {"ok": canonical} or {"err": true}, worked out with Node's own URL class: trim Unicode
// white space, accept only wss or https without credentials, path, query or fragment, drop
// trailing dots from the host and write "wss://" host, and the port unless it is 443.
import { judgeLines } from './lines.mjs';

const whiteSpace = '[\\t-\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const edges = new RegExp(`^${whiteSpace}+|${whiteSpace}+$`, 'gu');
const refused = JSON.stringify({ err: true });

await judgeLines((line) => {
  const text = JSON.parse(line).replace(edges, '');
  let url;
  try {
    url = new URL(text);
  } catch {
    return refused;
  }
  if (url.protocol !== 'wss:' && url.protocol !== 'https:') return refused;
  if (url.username !== '' || url.password !== '' || url.hostname === '') return refused;
  if (url.pathname !== '' && url.pathname !== '/') return refused;
  // An empty query or fragment still shows in the serialisation.
  if (url.href.includes('?') || url.href.includes('#')) return refused;
  const host = url.hostname.replace(/\.+$/, '');
  if (host === '') return refused;
  let again;
  try {
    again = new URL(`wss://${host}/`);
  } catch {
    return refused;
  }
  const port = url.port === '' || url.port === '443' ? '' : `:${url.port}`;
  return JSON.stringify({ ok: `wss://${again.hostname}${port}` });
});

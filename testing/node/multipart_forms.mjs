// Parses multipart/form-data bodies with busboy. Each line is a JSON object {"contentType",
// "body"} with the body in base64; the answer is {"fields":{name:value},"files":[{"field",
// "filename","mimeType","bytes"}]} with the file's bytes in base64, or {"error":...}.
import busboy from 'busboy';
import { judgeLines } from './lines.mjs';

await judgeLines((line) => {
  const { contentType, body } = JSON.parse(line);
  return new Promise((resolve) => {
    const fields = {};
    const files = [];
    let parser;
    try {
      parser = busboy({ headers: { 'content-type': contentType }, limits: { fieldSize: 1 << 20 } });
    } catch (error) {
      resolve(JSON.stringify({ error: String(error.message) }));
      return;
    }
    parser.on('field', (name, value) => {
      fields[name] = value;
    });
    parser.on('file', (field, stream, info) => {
      const pieces = [];
      stream.on('data', (piece) => pieces.push(piece));
      stream.on('end', () => {
        files.push({ field, filename: info.filename, mimeType: info.mimeType, bytes: Buffer.concat(pieces).toString('base64') });
      });
    });
    parser.on('error', (error) => resolve(JSON.stringify({ error: String(error.message) })));
    parser.on('close', () => resolve(JSON.stringify({ fields, files })));
    parser.end(Buffer.from(body, 'base64'));
  });
});

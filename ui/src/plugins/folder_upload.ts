// A folder dropped on the plugins page, read into the upload the core imports: only the files a
// plugin is made of, icons as base64 and the rest as text. The core checks everything again.
import type { FolderUpload, ImportFile } from "./plugin_records";

export const plugin_file_names = [
  "manifest.json",
  "plugin.js",
  "plugin.artifact.json",
  "plugin.signature.json",
  "README.md",
  "icon.png",
  "icon.jpg",
];
const binary_names = ["icon.png", "icon.jpg"];

// Files put on the page without a folder around them are taken as one folder of this name.
export const loose_files_folder = "Dropped files";

// One file of the folder: its path inside the folder, segments separated by "/".
export interface PickedFile {
  path: string;
  blob: Blob;
}

export interface PickedFolder {
  source: string;
  files: PickedFile[];
}

function base64_of(bytes: Uint8Array): string {
  let binary = "";
  const slice = 0x8000;
  for (let start = 0; start < bytes.length; start += slice) {
    binary += String.fromCharCode(...bytes.subarray(start, start + slice));
  }
  return btoa(binary);
}

function last_segment(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export async function folder_upload(folder: PickedFolder): Promise<FolderUpload> {
  const kept = folder.files
    .filter((file) => plugin_file_names.includes(last_segment(file.path)))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const files: ImportFile[] = [];
  for (const file of kept) {
    if (binary_names.includes(last_segment(file.path))) {
      files.push({ path: file.path, base64: base64_of(new Uint8Array(await file.blob.arrayBuffer())) });
    } else {
      files.push({ path: file.path, text: await file.blob.text() });
    }
  }
  return { source: folder.source, files };
}

// The parts of the file system entries of a drop that the reader uses.
export interface DroppedEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  file?(success: (file: File) => void, failure: (error: unknown) => void): void;
  createReader?(): { readEntries(success: (entries: DroppedEntry[]) => void, failure: (error: unknown) => void): void };
}

function file_of(entry: DroppedEntry): Promise<File> {
  return new Promise((resolve, reject) => entry.file!(resolve, reject));
}

// A folder reader answers its entries a batch at a time, and an empty batch at the end.
async function children_of(entry: DroppedEntry): Promise<DroppedEntry[]> {
  const reader = entry.createReader!();
  const all: DroppedEntry[] = [];
  for (;;) {
    const batch = await new Promise<DroppedEntry[]>((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return all;
    all.push(...batch);
  }
}

async function walk(entry: DroppedEntry, prefix: string, into: PickedFile[]): Promise<void> {
  for (const child of await children_of(entry)) {
    const path = prefix === "" ? child.name : `${prefix}/${child.name}`;
    if (child.isDirectory) await walk(child, path, into);
    else if (child.isFile) into.push({ path, blob: await file_of(child) });
  }
}

// The first folder of a drop with everything in it; without a folder, the loose files.
export async function picked_folder(entries: (DroppedEntry | null)[], loose: File[]): Promise<PickedFolder | null> {
  const folder = entries.find((entry) => entry?.isDirectory);
  if (folder) {
    const files: PickedFile[] = [];
    await walk(folder, "", files);
    return { source: folder.name, files };
  }
  if (loose.length === 0) return null;
  return { source: loose_files_folder, files: loose.map((file) => ({ path: file.name, blob: file })) };
}

// What a drop on the page holds, read before the browser forgets it.
export function dropped_folder(transfer: DataTransfer): Promise<PickedFolder | null> {
  const entries: (DroppedEntry | null)[] = [];
  const loose: File[] = [];
  for (const item of Array.from(transfer.items)) {
    if (item.kind !== "file") continue;
    const entry = item.webkitGetAsEntry?.() as DroppedEntry | null | undefined;
    entries.push(entry ?? null);
    if (!entry?.isDirectory) {
      const file = item.getAsFile();
      if (file) loose.push(file);
    }
  }
  return picked_folder(entries, loose);
}

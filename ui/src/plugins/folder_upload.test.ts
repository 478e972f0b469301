import { describe, expect, it } from "vitest";
import { folder_upload, loose_files_folder, picked_folder, type DroppedEntry } from "./folder_upload";

function file_entry(name: string, content: string): DroppedEntry {
  return {
    name,
    isFile: true,
    isDirectory: false,
    file: (success) => success(new File([content], name)),
  };
}

// A folder whose reader answers its children two at a time, as real readers answer in batches.
function folder_entry(name: string, children: DroppedEntry[]): DroppedEntry {
  return {
    name,
    isFile: false,
    isDirectory: true,
    createReader: () => {
      let next = 0;
      return {
        readEntries: (success) => {
          success(children.slice(next, next + 2));
          next += 2;
        },
      };
    },
  };
}

describe("a dropped plugin folder", () => {
  it("walks every level and batch of the first folder and keeps only a plugin's files", async () => {
    const dropped = folder_entry("notes", [
      file_entry("manifest.json", "{}"),
      file_entry("notes.txt", "not a plugin file"),
      folder_entry("second", [file_entry("manifest.json", "{\"id\":\"b\"}"), file_entry("plugin.js", "b")]),
      file_entry("plugin.js", "export default 1;"),
      file_entry("icon.png", "\u0089PNG"),
    ]);
    const folder = await picked_folder([null, dropped], []);
    expect(folder?.source).toBe("notes");
    const upload = await folder_upload(folder!);
    expect(upload).toEqual({
      source: "notes",
      files: [
        { path: "icon.png", base64: btoa(String.fromCharCode(0xc2, 0x89, 0x50, 0x4e, 0x47)) },
        { path: "manifest.json", text: "{}" },
        { path: "plugin.js", text: "export default 1;" },
        { path: "second/manifest.json", text: "{\"id\":\"b\"}" },
        { path: "second/plugin.js", text: "b" },
      ],
    });
  });

  it("takes loose files as one folder of their own, and nothing as nothing", async () => {
    const folder = await picked_folder([null], [new File(["{}"], "manifest.json")]);
    expect(folder?.source).toBe(loose_files_folder);
    expect((await folder_upload(folder!)).files).toEqual([{ path: "manifest.json", text: "{}" }]);
    expect(await picked_folder([], [])).toBeNull();
  });
});

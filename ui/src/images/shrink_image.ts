// A pasted picture made smaller in the page before it is uploaded, with the WebAssembly encoders
// (MozJPEG for opaque pictures, WebP for ones with transparency), loaded only when needed.
import { fitted, has_transparency, renamed, worth_shrinking } from "./shrink_rules";

async function pixels_of(file: File): Promise<ImageData> {
  const bitmap = await createImageBitmap(file);
  const size = fitted(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no canvas");
  context.imageSmoothingQuality = "high";
  context.drawImage(bitmap, 0, 0, size.width, size.height);
  bitmap.close();
  return context.getImageData(0, 0, size.width, size.height);
}

// The smaller file, or the one given when it is not worth it or cannot be done.
export async function shrink_pasted(file: File): Promise<File> {
  if (!worth_shrinking(file) || typeof createImageBitmap === "undefined") return file;
  try {
    const pixels = await pixels_of(file);
    const transparent = has_transparency(pixels.data);
    const encoded = transparent
      ? await (await import("@jsquash/webp/encode")).default(pixels, { quality: 82 })
      : await (await import("@jsquash/jpeg/encode")).default(pixels, { quality: 82 });
    if (encoded.byteLength >= file.size) return file;
    const type = transparent ? "image/webp" : "image/jpeg";
    return new File([encoded], renamed(file.name || "pasted image", transparent ? "webp" : "jpg"), { type });
  } catch (failure) {
    console.warn("The pasted picture is sent as it is:", failure);
    return file;
  }
}

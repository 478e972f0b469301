// When a pasted picture is made smaller before it is uploaded, and to what size. Screenshots
// arrive as large lossless files; they are scaled to fit 2560 pixels and encoded again.
export const longest_side = 2560;
// Below this a pasted picture is sent as it is.
export const small_enough_bytes = 512 * 1024;

export function fitted(width: number, height: number, longest = longest_side): { width: number; height: number } {
  const scale = Math.min(1, longest / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function worth_shrinking(file: { type: string; size: number }): boolean {
  return ["image/png", "image/bmp", "image/tiff"].includes(file.type) && file.size > small_enough_bytes;
}

// Whether any pixel is see-through: such a picture keeps its transparency (WebP), any other
// becomes a JPEG.
export function has_transparency(rgba: Uint8ClampedArray): boolean {
  for (let alpha = 3; alpha < rgba.length; alpha += 4) if (rgba[alpha] !== 255) return true;
  return false;
}

export function renamed(name: string, extension: string): string {
  const base = name.replace(/\.[^./\\]*$/, "") || "pasted image";
  return `${base}.${extension}`;
}

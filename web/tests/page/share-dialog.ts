// Reading the share dialog as a phone would: its SVG drawn into a canvas in the
// page, the pixels decoded in Node.
import jsQR from "jsqr";
import type { Page } from "playwright-core";

/** Pixels per module when the SVG is drawn, so each module is whole pixels. */
const SCALE = 8;

export interface DrawnQr {
  /** What a QR reader finds in the drawn image, or null. */
  text: string | null;
  /** Modules across the drawing, border included. */
  modules: number;
  /** Whether every pixel of the outer ring of modules is white. */
  whiteBorder: boolean;
  /** Whether the first module inside the border (a finder pattern's corner) is black. */
  darkInside: boolean;
  /** Whether every pixel is pure black or pure white. */
  blackOnWhite: boolean;
}

export async function readShareQr(page: Page): Promise<DrawnQr> {
  const svg = page.getByRole("dialog", { name: "Share to phone" }).locator("svg");
  const drawn = await svg.evaluate(async (el, scale) => {
    const modules = (el as SVGSVGElement).viewBox.baseVal.width;
    const side = modules * scale;
    const copy = el.cloneNode(true) as SVGSVGElement;
    copy.setAttribute("width", String(side));
    copy.setAttribute("height", String(side));
    const blob = new Blob([new XMLSerializer().serializeToString(copy)], { type: "image/svg+xml" });
    const src = URL.createObjectURL(blob);
    const image = new Image();
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error("the QR code's SVG doesn't draw"));
      image.src = src;
    });
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = side;
    const context = canvas.getContext("2d")!;
    context.drawImage(image, 0, 0);
    URL.revokeObjectURL(src);
    return { modules, side, pixels: Array.from(context.getImageData(0, 0, side, side).data) };
  }, SCALE);

  const data = Uint8ClampedArray.from(drawn.pixels);
  const at = (x: number, y: number) => data.subarray((y * drawn.side + x) * 4, (y * drawn.side + x) * 4 + 4);
  const white = (p: Uint8ClampedArray) => p[0] === 255 && p[1] === 255 && p[2] === 255 && p[3] === 255;
  const black = (p: Uint8ClampedArray) => p[0] === 0 && p[1] === 0 && p[2] === 0 && p[3] === 255;
  let whiteBorder = true;
  let blackOnWhite = true;
  for (let y = 0; y < drawn.side; y++) {
    for (let x = 0; x < drawn.side; x++) {
      const p = at(x, y);
      if (!white(p) && !black(p)) blackOnWhite = false;
      const inRing = x < SCALE || y < SCALE || x >= drawn.side - SCALE || y >= drawn.side - SCALE;
      if (inRing && !white(p)) whiteBorder = false;
    }
  }
  const mid = SCALE + SCALE / 2;
  const found = jsQR(data, drawn.side, drawn.side);
  return { text: found?.data ?? null, modules: drawn.modules, whiteBorder, darkInside: black(at(mid, mid)), blackOnWhite };
}

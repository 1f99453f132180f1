// A QR code drawn as SVG from the encoder's module matrix: one module of white
// border, dark modules black on white, whatever the page's colour scheme.
import QRCode from "qrcode";
import { useMemo } from "react";

const BORDER = 1;

/** One path of unit squares, one per dark module, offset by the border. */
export function qrPath(text: string): { size: number; d: string } {
  // The encoder picks the version and error-correction level for the text.
  const { modules } = QRCode.create(text);
  const n = modules.size;
  let d = "";
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      if (modules.get(y, x)) d += `M${x + BORDER} ${y + BORDER}h1v1h-1z`;
    }
  }
  return { size: n + 2 * BORDER, d };
}

export function QrCode({ text, label, pixels = 224 }: { text: string; label: string; pixels?: number }) {
  const { size, d } = useMemo(() => qrPath(text), [text]);
  return (
    <svg
      className="qr-code"
      role="img"
      aria-label={label}
      xmlns="http://www.w3.org/2000/svg"
      viewBox={`0 0 ${size} ${size}`}
      width={pixels}
      height={pixels}
      shapeRendering="crispEdges"
    >
      <rect width={size} height={size} fill="#ffffff" />
      <path d={d} fill="#000000" />
    </svg>
  );
}

// Reads a screen dump in X's XWD format (as `xwd -root` writes it on a 24-bit Xvfb
// screen), so a test can look at what the window shows without an image library.
import { execFileSync } from 'node:child_process';
import { deflateSync } from 'node:zlib';

export function capturarPantalla() {
  return leerXwd(execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 64 * 1024 * 1024 }));
}

export function leerXwd(buffer) {
  const campo = (i) => buffer.readUInt32BE(i * 4);
  const largoCabecera = campo(0);
  const ancho = campo(4);
  const alto = campo(5);
  const ordenBytes = campo(7); // 0: LSBFirst
  const bitsPorPixel = campo(11);
  const bytesPorLinea = campo(12);
  const colores = campo(19);
  if (bitsPorPixel !== 24 && bitsPorPixel !== 32) throw new Error(`XWD con ${bitsPorPixel} bits por pixel`);
  const bytesPorPixel = bitsPorPixel / 8;
  const inicio = largoCabecera + colores * 12;
  return {
    ancho,
    alto,
    rgb(x, y) {
      const i = inicio + y * bytesPorLinea + x * bytesPorPixel;
      const v = ordenBytes === 0 ? buffer.readUIntLE(i, bytesPorPixel) : buffer.readUIntBE(i, bytesPorPixel);
      return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
    },
  };
}

/** Counts the pixels within `tolerancia` of a colour, over a grid of every `paso` pixels. */
export function contarColor(imagen, [r, g, b], { tolerancia = 24, paso = 2 } = {}) {
  let n = 0;
  for (let y = 0; y < imagen.alto; y += paso)
    for (let x = 0; x < imagen.ancho; x += paso) {
      const [pr, pg, pb] = imagen.rgb(x, y);
      if (Math.abs(pr - r) <= tolerancia && Math.abs(pg - g) <= tolerancia && Math.abs(pb - b) <= tolerancia) n++;
    }
  return n;
}

/** The image as PNG bytes, to keep beside a failed test. */
export function aPng(imagen) {
  const filas = Buffer.alloc((imagen.ancho * 3 + 1) * imagen.alto);
  for (let y = 0; y < imagen.alto; y++) {
    const base = y * (imagen.ancho * 3 + 1);
    for (let x = 0; x < imagen.ancho; x++) filas.set(imagen.rgb(x, y), base + 1 + x * 3);
  }
  const crc = (datos) => {
    let c = ~0;
    for (const byte of datos) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
    }
    return ~c >>> 0;
  };
  const trozo = (tipo, datos) => {
    const largo = Buffer.alloc(4);
    largo.writeUInt32BE(datos.length);
    const cuerpo = Buffer.concat([Buffer.from(tipo), datos]);
    const suma = Buffer.alloc(4);
    suma.writeUInt32BE(crc(cuerpo));
    return Buffer.concat([largo, cuerpo, suma]);
  };
  const cabecera = Buffer.alloc(13);
  cabecera.writeUInt32BE(imagen.ancho, 0);
  cabecera.writeUInt32BE(imagen.alto, 4);
  cabecera.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    trozo('IHDR', cabecera),
    trozo('IDAT', deflateSync(filas)),
    trozo('IEND', Buffer.alloc(0)),
  ]);
}

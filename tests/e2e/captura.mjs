// Reads a screen dump in X's XWD format (as `xwd -root` writes it on a 24-bit Xvfb
// screen), so a test can look at what the window shows without an image library.
import { execFileSync } from 'node:child_process';
import { deflateSync, inflateSync } from 'node:zlib';

// xwd walks the screen's windows while it dumps it; one the program closes in between (a
// window of its start-up) fails that dump with BadWindow, and a new dump sees the windows as
// they are now. Any other failure is the test's.
export function capturarPantalla() {
  for (let intento = 1; ; intento++) {
    try {
      const opciones = { maxBuffer: 64 * 1024 * 1024, stdio: ['ignore', 'pipe', 'pipe'] };
      return leerXwd(execFileSync('xwd', ['-root', '-silent'], opciones));
    } catch (e) {
      if (intento >= 5 || !String(e.stderr ?? e.message).includes('BadWindow')) throw e;
    }
  }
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

/** Reads an 8-bit RGB or RGBA PNG without interlacing (what a page capture gives). */
export function leerPng(buffer) {
  let ancho = 0;
  let alto = 0;
  let tipo = 0;
  const datos = [];
  for (let i = 8; i < buffer.length; ) {
    const largo = buffer.readUInt32BE(i);
    const nombre = buffer.toString('latin1', i + 4, i + 8);
    const cuerpo = buffer.subarray(i + 8, i + 8 + largo);
    if (nombre === 'IHDR') {
      ancho = cuerpo.readUInt32BE(0);
      alto = cuerpo.readUInt32BE(4);
      tipo = cuerpo[9];
      if (cuerpo[8] !== 8 || (tipo !== 2 && tipo !== 6) || cuerpo[12] !== 0) throw new Error('PNG no admitido');
    } else if (nombre === 'IDAT') datos.push(cuerpo);
    i += 12 + largo;
  }
  const bpp = tipo === 6 ? 4 : 3;
  const crudo = inflateSync(Buffer.concat(datos));
  const fila = ancho * bpp;
  const pixeles = Buffer.alloc(fila * alto);
  for (let y = 0; y < alto; y++) {
    const filtro = crudo[y * (fila + 1)];
    for (let x = 0; x < fila; x++) {
      const v = crudo[y * (fila + 1) + 1 + x];
      const a = x >= bpp ? pixeles[y * fila + x - bpp] : 0;
      const b = y > 0 ? pixeles[(y - 1) * fila + x] : 0;
      const c = x >= bpp && y > 0 ? pixeles[(y - 1) * fila + x - bpp] : 0;
      let p = 0;
      if (filtro === 1) p = a;
      else if (filtro === 2) p = b;
      else if (filtro === 3) p = (a + b) >> 1;
      else if (filtro === 4) {
        const q = a + b - c;
        const pa = Math.abs(q - a);
        const pb = Math.abs(q - b);
        const pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixeles[y * fila + x] = (v + p) & 255;
    }
  }
  return {
    ancho,
    alto,
    rgb(x, y) {
      const i = y * fila + x * bpp;
      return [pixeles[i], pixeles[i + 1], pixeles[i + 2]];
    },
  };
}

// The screens' twin of the core's reader of typed amounts, rates and quantities
// (app/rules/tecleado.cpp): a form may show what a text is worth while it is typed (the fund
// under its field, a count's difference), and the core reads the same text again when it is
// sent. Both sides run vectores_tecleado.json.
import { fmt, redondear } from './formato';

export type ClaseNumero = 'pesos' | 'centavos' | 'cantidad' | 'unidades';

export const MAX_MONTO = 1e13;
export const MAX_CANTIDAD = 1e6;
/** The most money a person may type in one field (kMaxMontoTecleado). */
export const MAX_MONTO_TECLEADO = 1e11;

/** The value typed, null when the text is blank, or why it can't be read. */
export type Tecleado = { valor: number | null } | { error: string };

const ILEGIBLE = 'Escribe un número.';

interface Partes {
  enteros: string;
  fraccion: string;
}

function cuenta(s: string, c: string): number {
  return s.split(c).length - 1;
}

function agrupado(s: string, marca: string): boolean {
  if (!s.includes(marca)) return false;
  const grupos = s.split(marca);
  const primero = grupos[0];
  if (primero === '' || primero.length > 3 || primero[0] === '0') return false;
  return grupos.slice(1).every((g) => g.length === 3);
}

function podriaSerMiles(p: Partes): boolean {
  return p.enteros !== '' && p.enteros.length <= 3 && p.enteros[0] !== '0' && p.fraccion.length === 3;
}

function valorDe(p: Partes): number {
  return Number((p.enteros === '' ? '0' : p.enteros) + (p.fraccion === '' ? '' : '.' + p.fraccion));
}

function partir(s: string, marca: string): Partes {
  const i = s.indexOf(marca);
  return { enteros: s.slice(0, i), fraccion: s.slice(i + 1) };
}

function ambiguo(p: Partes, clase: ClaseNumero): string {
  const miles = valorDe({ enteros: p.enteros + p.fraccion, fraccion: '' });
  const escrito = clase === 'centavos' ? String(miles) : fmt(miles);
  return `¿${fmt(miles)} o ${fmt(valorDe(p))}? Escribe ${escrito} para ${numeroEnPalabras(miles)}.`;
}

function partesPesos(s: string, clase: ClaseNumero): Partes | string {
  const comas = cuenta(s, ',');
  if (comas > 1) {
    if (!s.includes('.') && agrupado(s, ',')) return `Escribe los miles con punto: ${fmt(Number(s.replaceAll(',', '')))}.`;
    return ILEGIBLE;
  }
  if (comas === 1) {
    const p = partir(s, ',');
    if (p.fraccion.includes('.') || (p.enteros === '' && p.fraccion === '')) return ILEGIBLE;
    if (p.enteros.includes('.')) {
      if (!agrupado(p.enteros, '.')) return ILEGIBLE;
      p.enteros = p.enteros.replaceAll('.', '');
    } else if (podriaSerMiles(p)) {
      return ambiguo(p, clase);
    }
    return p;
  }
  const puntos = cuenta(s, '.');
  if (puntos === 0) return { enteros: s, fraccion: '' };
  if (agrupado(s, '.')) return { enteros: s.replaceAll('.', ''), fraccion: '' };
  if (puntos > 1) return ILEGIBLE;
  const p = partir(s, '.');
  if (p.fraccion.length === 3 || (p.enteros === '' && p.fraccion === '')) return ILEGIBLE;
  return p;
}

function partesDecimales(s: string, clase: ClaseNumero): Partes | string {
  const comas = cuenta(s, ',');
  const puntos = cuenta(s, '.');
  if (comas === 0 && puntos === 0) return { enteros: s, fraccion: '' };
  if (comas > 0 && puntos > 0) {
    const ultima = Math.max(s.lastIndexOf(','), s.lastIndexOf('.'));
    const decimal = s[ultima];
    const miles = decimal === ',' ? '.' : ',';
    const p = { enteros: s.slice(0, ultima), fraccion: s.slice(ultima + 1) };
    if (p.enteros.includes(decimal) || !agrupado(p.enteros, miles)) return ILEGIBLE;
    p.enteros = p.enteros.replaceAll(miles, '');
    return p;
  }
  const marca = comas > 0 ? ',' : '.';
  if (comas + puntos > 1) return agrupado(s, marca) ? { enteros: s.replaceAll(marca, ''), fraccion: '' } : ILEGIBLE;
  const p = partir(s, marca);
  if (p.enteros === '' && p.fraccion === '') return ILEGIBLE;
  if (clase === 'centavos' && podriaSerMiles(p)) return ambiguo(p, clase);
  return p;
}

// One leading sign and one currency mark, in either order.
function sinSignos(texto: string): { resto: string; negativo: boolean } | null {
  let s = texto;
  let signo = false;
  let marca = false;
  let negativo = false;
  for (;;) {
    s = s.trim();
    if (/^[+\-\u2212]/.test(s)) {
      if (signo) return null;
      signo = true;
      negativo = s[0] !== '+';
      s = s.slice(1);
      continue;
    }
    const m = /^(US\$|\$|Bs\.?)/i.exec(s);
    if (m) {
      if (marca) return null;
      marca = true;
      s = s.slice(m[0].length);
      continue;
    }
    return { resto: s, negativo };
  }
}

export function leerTecleado(texto: string, clase: ClaseNumero): Tecleado {
  if (texto.trim() === '') return { valor: null };
  const s = sinSignos(texto);
  if (!s || !/^[0-9.,]+$/.test(s.resto)) return { error: ILEGIBLE };
  const partes = clase === 'pesos' || clase === 'unidades' ? partesPesos(s.resto, clase) : partesDecimales(s.resto, clase);
  if (typeof partes === 'string') return { error: partes };
  let x = valorDe(partes);
  if (clase === 'cantidad') x = redondear(x * 1000) / 1000;
  if (s.negativo && x !== 0) return { error: 'No puede ser negativo.' };
  const cantidad = clase === 'cantidad' || clase === 'unidades';
  if (!(x <= (cantidad ? MAX_CANTIDAD : MAX_MONTO)))
    return { error: cantidad ? 'Cantidad demasiado grande.' : 'Monto demasiado grande.' };
  return { valor: x === 0 ? 0 : x };
}

/** The value typed, or null while the text is blank or can't be read. */
export function valorTecleado(texto: string, clase: ClaseNumero): number | null {
  const r = leerTecleado(texto, clase);
  return 'valor' in r ? r.valor : null;
}

/**
 * An amount of money typed in its currency, as the core reads it (leerMonto): whole pesos,
 * at most cents in dollars and bolívares, at most MAX_MONTO_TECLEADO. Null when blank.
 */
export function leerMonto(texto: string, moneda: string): Tecleado {
  const centavos = moneda === 'USD' || moneda === 'VES';
  const r = leerTecleado(texto, centavos ? 'centavos' : 'pesos');
  if (!('valor' in r) || r.valor === null) return r;
  const escala = centavos ? 100 : 1;
  if (Math.abs(r.valor * escala - Math.round(r.valor * escala)) > 1e-6)
    return { error: centavos ? 'Máximo dos decimales.' : 'Escribe el monto sin decimales.' };
  if (r.valor > MAX_MONTO_TECLEADO) return { error: 'Monto demasiado grande.' };
  return r;
}

/** A stored number as a field shows it, read back unchanged whatever its kind ("36.125" -> "36.1250"). */
export function textoTecleable(x: number): string {
  if (!Number.isFinite(x)) return '';
  const t = String(x);
  const punto = t.indexOf('.');
  return punto >= 0 && !t.includes('e') && t.length - punto - 1 === 3 ? `${t}0` : t;
}

const UNIDADES = [
  '', 'uno', 'dos', 'tres', 'cuatro', 'cinco', 'seis', 'siete', 'ocho', 'nueve', 'diez', 'once', 'doce', 'trece',
  'catorce', 'quince', 'dieciséis', 'diecisiete', 'dieciocho', 'diecinueve', 'veinte', 'veintiuno', 'veintidós',
  'veintitrés', 'veinticuatro', 'veinticinco', 'veintiséis', 'veintisiete', 'veintiocho', 'veintinueve',
];
const DECENAS = ['', '', '', 'treinta', 'cuarenta', 'cincuenta', 'sesenta', 'setenta', 'ochenta', 'noventa'];
const CENTENAS = ['', 'ciento', 'doscientos', 'trescientos', 'cuatrocientos', 'quinientos', 'seiscientos', 'setecientos', 'ochocientos', 'novecientos'];

function hastaMil(n: number): string {
  if (n === 100) return 'cien';
  const partes: string[] = [];
  if (n >= 100) partes.push(CENTENAS[Math.floor(n / 100)]);
  const resto = n % 100;
  if (resto >= 30) partes.push(DECENAS[Math.floor(resto / 10)] + (resto % 10 ? ` y ${UNIDADES[resto % 10]}` : ''));
  else if (resto > 0) partes.push(UNIDADES[resto]);
  return partes.join(' ');
}

/** 1 to 999 999 in Spanish words. */
export function numeroEnPalabras(n: number): string {
  if (n <= 0 || n >= 1e6) return String(n);
  const miles = Math.floor(n / 1000);
  const resto = n % 1000;
  let salida = '';
  if (miles === 1) salida = 'mil';
  else if (miles > 1) {
    let m = hastaMil(miles);
    if (m.endsWith('veintiuno')) m = m.slice(0, -9) + 'veintiún';
    else if (m.endsWith('uno')) m = m.slice(0, -1);
    salida = `${m} mil`;
  }
  if (resto > 0) salida += (salida ? ' ' : '') + hastaMil(resto);
  return salida;
}

// The screens' twin of the core's money and number formats (app/rules/formato.cpp). Screens
// format on every render, so these run in the page; both sides run vectores_formato.json.
// Locale data is not taken from Intl: a web-view update must not change what a receipt says.

const SIN_VALOR = '—';

interface Agrupacion {
  miles: string;
  decimal: string;
}
const esCO: Agrupacion = { miles: '.', decimal: ',' };
const esCL: Agrupacion = { miles: '.', decimal: ',' };
const esVE: Agrupacion = { miles: '.', decimal: ',' };
const enUS: Agrupacion = { miles: ',', decimal: '.' };

/** Whole number with halves towards +infinity: 2.5 -> 3, -2.5 -> -2. Never -0. */
export function redondear(x: number): number {
  if (!Number.isFinite(x)) return x;
  let r = Math.floor(x);
  if (x - r >= 0.5) r += 1;
  return r === 0 ? 0 : r;
}

// Digits of |x| rounded to `decimales` places, halves away from zero, on the exact value of the
// double: toFixed rounds the exact value and takes the larger candidate on a tie.
function digitos(abs: number, decimales: number): [string, string] {
  if (abs >= 1e21) return [BigInt(abs).toString(), '0'.repeat(decimales)];
  const texto = abs.toFixed(decimales);
  const punto = texto.indexOf('.');
  return punto < 0 ? [texto, ''] : [texto.slice(0, punto), texto.slice(punto + 1)];
}

function agruparNumero(x: number, decimales: number, a: Agrupacion, sinCeros: boolean): string {
  let [enteros, fraccion] = digitos(Math.abs(x), decimales);
  if (sinCeros) fraccion = fraccion.replace(/0+$/, '');
  const cero = /^0*$/.test(enteros) && /^0*$/.test(fraccion);
  let agrupado = '';
  for (let i = 0; i < enteros.length; i++) {
    if (i > 0 && (enteros.length - i) % 3 === 0) agrupado += a.miles;
    agrupado += enteros[i];
  }
  return (x < 0 && !cero ? '-' : '') + agrupado + (fraccion ? a.decimal + fraccion : '');
}

/** "$1,234.50" (USD), "Bs 1.234,50" (VES), "$1.234.568" (any other currency), "—" when not finite. */
export function formatoDinero(monto: number, moneda: string): string {
  if (!Number.isFinite(monto)) return SIN_VALOR;
  if (moneda === 'USD') return '$' + agruparNumero(monto, 2, enUS, false);
  if (moneda === 'VES') return 'Bs ' + agruparNumero(monto, 2, esVE, false);
  return '$' + agruparNumero(redondear(monto), 0, esCO, false);
}

/** The shell's number: es-CO grouping, at most three decimals, no currency mark. */
export function fmt(numero: number): string {
  if (!Number.isFinite(numero)) return SIN_VALOR;
  return agruparNumero(numero, 3, esCO, true);
}

/** Tickets, WhatsApp texts and the customer display: "$" and the whole amount. */
export function dineroTicket(monto: number, moneda: string): string {
  if (!Number.isFinite(monto)) return SIN_VALOR;
  return '$' + agruparNumero(redondear(monto), 0, moneda === 'CLP' ? esCL : esCO, false);
}

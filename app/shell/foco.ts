// Where the focus is and what a key or a press does with it, for the dialogs and the sale
// screen: plain rules, so each is tested once and read in one place.

/**
 * What holds the focus, as a dialog's keys care: a text area, select list or editable text
 * (Enter belongs to it), a button or link of the dialog the person reached (Enter presses
 * it), or anything else (a typed field, a checkbox, the dialog itself, the page).
 */
export type TipoFoco = 'lista' | 'boton' | 'otro';

export function tipoFoco(el: Element | null, dialogo: Element): TipoFoco {
  if (!el) return 'otro';
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement || (el as HTMLElement).isContentEditable)
    return 'lista';
  const boton = el instanceof HTMLButtonElement || el instanceof HTMLAnchorElement || el.getAttribute('role') === 'button';
  if (boton && dialogo.contains(el)) return 'boton';
  return 'otro';
}

/** Escape closes; a plain Enter presses the primary button unless the focus owns it. */
export function accionTeclaDialogo(key: string, foco: TipoFoco, modificada: boolean): 'cerrar' | 'primario' | null {
  if (key === 'Escape') return 'cerrar';
  if (key === 'Enter' && !modificada && foco === 'otro') return 'primario';
  return null;
}

// What a pointer press may focus: the fields one types into or picks from, and their labels.
const CAMPOS = 'input, textarea, select, label, [contenteditable]';
const BOTONES = 'button, a[href], [role="button"]';

const dentro = (objetivo: EventTarget | null, selector: string) =>
  objetivo instanceof Element && objetivo.closest(selector) !== null;

/**
 * Whether a pointer press on `objetivo` presses a button (or a link): it must act without
 * taking the focus from the field being typed in, so Enter and the next keys still go there.
 */
export const prensaEnBoton = (objetivo: EventTarget | null) => dentro(objetivo, BOTONES) && !dentro(objetivo, CAMPOS);

/**
 * Whether a pointer press lands on anything but a field (a button, a row, the page), and not
 * on a scroll bar, which it must still be able to drag.
 */
export function prensaFueraDeCampo(e: MouseEvent): boolean {
  const el = e.target;
  if (!(el instanceof Element) || dentro(el, CAMPOS)) return false;
  // A scroll bar is part of the element that scrolls, outside its client area.
  const desplaza = el instanceof HTMLElement && (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth);
  return !desplaza || (e.offsetX < el.clientWidth && e.offsetY < el.clientHeight);
}

/** What a key does to a list with a highlighted item (see useListaResaltada). */
export type AccionLista = { tipo: 'resaltar'; indice: number } | { tipo: 'elegir'; indice: number } | null;

/**
 * The arrows move the highlight (the first arrow down, from none, lands on the first item,
 * the first arrow up on the last; it stops at the ends), and Enter takes the highlighted item
 * (with none, the key is not the list's).
 */
export function accionTeclaLista(key: string, resaltado: number | null, cantidad: number, modificada = false): AccionLista {
  if (modificada || cantidad === 0) return null;
  if (key === 'ArrowDown' || key === 'ArrowUp') {
    const paso = key === 'ArrowDown' ? 1 : -1;
    const indice = resaltado === null ? (paso > 0 ? 0 : cantidad - 1) : Math.min(cantidad - 1, Math.max(0, resaltado + paso));
    return { tipo: 'resaltar', indice };
  }
  if (key === 'Enter') return resaltado !== null && resaltado < cantidad ? { tipo: 'elegir', indice: resaltado } : null;
  return null;
}

/**
 * Whether the focus is on a button or link outside `lista`: Enter there belongs to that button
 * ("Listo", "Cancelar"), not to the list's highlighted item.
 */
export function focoEnOtroBoton(el: Element | null, lista: Element | null): boolean {
  if (!el || (lista && lista.contains(el))) return false;
  return el instanceof HTMLButtonElement || el instanceof HTMLAnchorElement || el.getAttribute('role') === 'button';
}

/**
 * Whether a key was typed before `desde` (the moment a dialog opened, on the page's clock,
 * `performance.now()`): a key typed while the page was still drawing what opened it is handled
 * after, with the time it was typed. `estampa` is the key's own time (`timeStamp`), which the
 * window may take from another clock; `desfase` is how far that clock runs behind the page's
 * (the least delay seen over the last keys, see `Desfase`). Only a recent key counts, so a
 * clock that jumped never takes keys from a dialog.
 */
export function tecleadaAntes(estampa: number, desfase: number, desde: number, ahora: number): boolean {
  if (!(estampa > 0) || !Number.isFinite(desfase)) return false;
  const tecleada = estampa + desfase;
  return tecleada < desde && ahora - tecleada < 2000;
}

/**
 * How far the keys' clock runs behind the page's: the least delay between a key's stamp and
 * its handling over the last `n` keys. A key handled at once shows the offset alone; one
 * held while the page was busy shows more, never less, so the estimate errs towards a key
 * typed later, which the open dialog keeps.
 */
export class Desfase {
  private demoras: number[] = [];
  constructor(private readonly n = 8) {}
  medir(estampa: number, ahora: number) {
    if (!(estampa > 0)) return;
    this.demoras.push(ahora - estampa);
    if (this.demoras.length > this.n) this.demoras.shift();
  }
  get valor(): number {
    return this.demoras.length ? Math.min(...this.demoras) : Number.NaN;
  }
}

/** A key that types one character (a digit, a letter, a sign), not a space nor a shortcut. */
export const esCaracter = (e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'metaKey'>) =>
  e.key.length === 1 && e.key !== ' ' && !e.ctrlKey && !e.altKey && !e.metaKey;

/**
 * Where Tab goes inside a modal dialog, whose reachable elements are `n`, in order: from the
 * last one forward (or the first one back) it goes round to the other end, and from outside
 * them (the dialog itself) to the first (or the last); otherwise, null, the browser's own
 * step. Null as well with nothing to reach.
 */
export function pasoTab(actual: number, n: number, atras: boolean): number | null {
  if (n === 0) return null;
  if (actual < 0) return atras ? n - 1 : 0;
  if (!atras && actual === n - 1) return 0;
  if (atras && actual === 0) return n - 1;
  return null;
}

/** What the keyboard reaches inside `raiz`, in the order Tab takes (no positive tab index is used). */
export function alcanzables(raiz: Element): HTMLElement[] {
  const candidatos = raiz.querySelectorAll<HTMLElement>(
    'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]',
  );
  return [...candidatos].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === 'hidden') &&
      el.getClientRects().length > 0,
  );
}

/**
 * Gives `campo` the focus with the caret at its end, from the keydown of a character typed
 * elsewhere: the browser then types that character into it.
 */
export function llevarAlCampo(campo: HTMLInputElement) {
  campo.focus();
  const fin = campo.value.length;
  campo.setSelectionRange(fin, fin);
}

/** The radio a key moves to in a group of `n` (the arrows, round at the ends), or null for any other key. */
export function pasoRadio(key: string, actual: number, n: number): number | null {
  if (n === 0) return null;
  if (key === 'ArrowRight' || key === 'ArrowDown') return (actual + 1) % n;
  if (key === 'ArrowLeft' || key === 'ArrowUp') return (actual - 1 + n) % n;
  return null;
}

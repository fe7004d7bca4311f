// Where the focus is and what a key or a press does with it, for the dialogs and the sale
// screen: plain rules, so each is tested once and read in one place.

/**
 * What holds the focus, as the keys care: a text area, select list or editable text (Enter
 * belongs to it), a button or link the person reached (Enter presses it), or anything else
 * (a typed field, a checkbox, the dialog itself, the page).
 */
export type TipoFoco = 'lista' | 'boton' | 'otro';

export function tipoFoco(el: Element | null, dentroDe?: Element): TipoFoco {
  if (!el) return 'otro';
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement || (el as HTMLElement).isContentEditable)
    return 'lista';
  const boton = el instanceof HTMLButtonElement || el instanceof HTMLAnchorElement || el.getAttribute('role') === 'button';
  if (boton && (!dentroDe || dentroDe.contains(el))) return 'boton';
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

/** Whether a pointer press on `objetivo` lands on anything but a field (a button, a row, the page). */
export const prensaFueraDeCampo = (objetivo: EventTarget | null) => objetivo instanceof Element && !dentro(objetivo, CAMPOS);

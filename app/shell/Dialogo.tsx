// A modal over a dark backdrop, and the one place that decides what the keys and the pointer
// do in every dialog of the program:
// - Escape closes it, and so does a press on the backdrop (unless told otherwise).
// - Enter does what its primary button says, wherever the focus is in it, except on a button
//   the person reached with the keyboard (that one is pressed, as always) and in a list or a
//   text area; the primary is the button marked `data-primario`, else the form's submit
//   button, else the `boton-primario` of its button row. A disabled primary does nothing.
// - Tab goes round inside it: the focus never leaves a modal dialog for the screen behind.
// - A press with the pointer on a button leaves the focus where it was: a tapped keypad key,
//   quick amount or option never holds it, so the next Enter still charges or confirms, and
//   what is typed keeps going into the field.
// - A button that fills a field (marked `data-rellena`, with the field's id or empty for the
//   dialog's autoFocus field: "Exacto", a quick amount) gives the focus to that field once
//   pressed, also from the keyboard, so the next Enter is the primary action, not that button
//   again.
// - Only the dialog on top hears the keys and manages the focus, so Escape in a dialog opened
//   from another closes that one alone.
// - Keys typed before it opened are not its own, even when the page handles them once it
//   shows (it was busy drawing it): they go to the screen behind (`usePantallaDetras`: the
//   sale screen's code field takes a scan typed at once after the last), or nowhere when it
//   opened over another dialog. So an Enter that ended the last scan never confirms the
//   dialog that scan opened.
// - It takes the focus when it opens (the field marked autoFocus, as soon as it is drawn, else
//   the dialog itself: the browser's own autofocus does not fire for content added after the
//   page loaded) and gives it back when it closes.
// - Under its title it shows the messages of the screen that opened it (`AvisoDialogo`) given
//   while it is open, so such a message is never left behind the backdrop; what the screen
//   said before it opened stays on the screen, behind, unless it was said for this dialog.
import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useLayoutEffect, useRef } from 'preact/hooks';

import { Desfase, accionTeclaDialogo, alcanzables, llevarAlCampo, pasoTab, prensaEnBoton, tecleadaAntes, tipoFoco } from './foco';

/** A message of the screen's message line; `n` grows with every new one. */
export interface AvisoNumerado {
  texto: string;
  n: number;
  /** Said for the dialog the same action opens (a quote's warning for its checkout): it shows there too. */
  alDialogo?: boolean;
}

/** The message line of the screen under the dialogs, shown inside the one on top once it is newer than it. */
export const AvisoDialogo = createContext<AvisoNumerado | null>(null);

// The open dialogs, oldest first; only the last one hears the keys.
const abiertos: number[] = [];
let siguienteId = 0;
const esSuperior = (id: number) => abiertos[abiertos.length - 1] === id;

// Every key, before anything hears it, tells how its stamp relates to the page's clock.
const desfase = new Desfase();
if (typeof window !== 'undefined')
  window.addEventListener('keydown', (e) => desfase.medir(e.timeStamp, performance.now()), true);

/** Whether the key `e` was typed before `desde` (a moment of `performance.now()`). */
export const tecleadaAntesDe = (e: KeyboardEvent, desde: number) =>
  tecleadaAntes(e.timeStamp, desfase.valor, desde, performance.now());

// The screen under the dialogs that takes the keys typed before the one on top opened.
let pantallaDetras: ((e: KeyboardEvent) => void) | null = null;

/**
 * Makes `tomar` the taker of the keys typed before a dialog opened (see above) while the
 * calling screen is mounted; it always calls the latest `tomar`.
 */
export function usePantallaDetras(tomar: (e: KeyboardEvent) => void) {
  const actual = useRef(tomar);
  actual.current = tomar;
  useEffect(() => {
    const mia = (e: KeyboardEvent) => actual.current(e);
    pantallaDetras = mia;
    return () => {
      if (pantallaDetras === mia) pantallaDetras = null;
    };
  }, []);
}

interface Props {
  titulo: string;
  onClose: () => void;
  ancho?: number;
  /** A class of the box, for dialogs that lay themselves out. */
  clase?: string;
  /** False when the content carries its own heading; `titulo` still names the dialog. */
  conTitulo?: boolean;
  /** False when a press on the backdrop must not close it (a question that must be answered). */
  cierraConFondo?: boolean;
  /** The dialog's own keys, asked first; true when it took the key. */
  onTecla?: (e: KeyboardEvent) => boolean;
  children: ComponentChildren;
}

export function Dialogo(props: Props) {
  const { titulo, onClose, ancho = 400, clase, conTitulo = true, cierraConFondo = true, children } = props;
  const avisoPantalla = useContext(AvisoDialogo);
  // The message shown when it opened was the screen's, not an answer to what is done here.
  const avisoAlAbrir = useRef(avisoPantalla?.n ?? -1);
  const aviso =
    avisoPantalla && (avisoPantalla.n > avisoAlAbrir.current || avisoPantalla.alDialogo) ? avisoPantalla.texto : null;
  const caja = useRef<HTMLDivElement>(null);
  const enfocado = useRef<Element | null>(null);
  const id = useRef(-1);
  if (id.current < 0) id.current = ++siguienteId;
  const abiertoEn = useRef(0);

  useLayoutEffect(() => {
    const mio = id.current;
    abiertos.push(mio);
    abiertoEn.current = performance.now();
    const anterior = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      abiertos.splice(abiertos.indexOf(mio), 1);
      anterior?.focus();
    };
  }, []);

  // After every render, before it is painted (so no key typed once the field shows is lost):
  // a field marked autoFocus that appeared (perhaps once an answer came) gets the focus once;
  // when the focus is outside (the focused element went away), it comes back to that field,
  // or to the dialog itself.
  useLayoutEffect(() => {
    const d = caja.current;
    if (!d || !esSuperior(id.current)) return;
    const objetivo = d.querySelector<HTMLElement>('[autofocus]');
    if (objetivo && enfocado.current !== objetivo) {
      enfocado.current = objetivo;
      // What it already holds (typed before it showed) is followed, not preceded, by what comes.
      if (objetivo instanceof HTMLInputElement && (objetivo.type === 'text' || objetivo.type === 'search'))
        llevarAlCampo(objetivo);
      else objetivo.focus();
    } else if (!d.contains(document.activeElement)) {
      (objetivo ?? d).focus();
    }
  });

  // Listening from before the first paint: an Escape typed as soon as the dialog shows closes
  // it. The latest props through a ref, so the listener stays one.
  const actual = useRef(props);
  actual.current = props;
  useLayoutEffect(() => {
    // Before anything in the page hears it (the fields' own keys included).
    const previa = (e: KeyboardEvent) => {
      if (!esSuperior(id.current) || !tecleadaAntesDe(e, abiertoEn.current)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      // Over another dialog the key was that one's, which no longer hears it.
      if (abiertos.length === 1) pantallaDetras?.(e);
    };
    const tecla = (e: KeyboardEvent) => {
      const d = caja.current;
      if (!d || !esSuperior(id.current) || e.defaultPrevented || e.isComposing) return;
      if (actual.current.onTecla?.(e)) {
        e.preventDefault();
        return;
      }
      if (e.key === 'Tab' && !(e.ctrlKey || e.altKey || e.metaKey)) {
        const orden = alcanzables(d);
        const destino = pasoTab(orden.indexOf(document.activeElement as HTMLElement), orden.length, e.shiftKey);
        if (destino !== null || orden.length === 0) {
          e.preventDefault();
          (orden[destino ?? -1] ?? d).focus();
        }
        return;
      }
      const modificada = e.shiftKey || e.ctrlKey || e.altKey || e.metaKey;
      const accion = accionTeclaDialogo(e.key, tipoFoco(document.activeElement, d), modificada);
      if (!accion) return;
      e.preventDefault();
      if (accion === 'cerrar') actual.current.onClose();
      else pulsarPrimario(d);
    };
    window.addEventListener('keydown', previa, true);
    window.addEventListener('keydown', tecla);
    return () => {
      window.removeEventListener('keydown', previa, true);
      window.removeEventListener('keydown', tecla);
    };
  }, []);

  return (
    <div
      class="fondo-modal"
      onMouseDown={(e) => {
        if (cierraConFondo && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={caja}
        class={clase ? `dialogo ${clase}` : 'dialogo'}
        role="dialog"
        aria-modal="true"
        aria-label={titulo}
        tabIndex={-1}
        style={{ width: `${ancho}px` }}
        onMouseDown={(e) => {
          if (prensaEnBoton(e.target)) e.preventDefault();
        }}
        onClick={(e) => {
          const relleno = e.target instanceof Element ? e.target.closest('[data-rellena]') : null;
          if (relleno && caja.current) campoQueRellena(caja.current, relleno.getAttribute('data-rellena')).focus();
        }}
      >
        {conTitulo && <h2>{titulo}</h2>}
        {aviso && (
          <p class="aviso aviso-atencion aviso-dialogo" role="status">
            {aviso}
          </p>
        )}
        {children}
      </div>
    </div>
  );
}

/** The field a `data-rellena` button fills: the one it names, else the dialog's autoFocus field, else the dialog. */
function campoQueRellena(d: HTMLElement, id: string | null): HTMLElement {
  const nombrado = id ? d.querySelector<HTMLElement>(`#${CSS.escape(id)}`) : null;
  return nombrado ?? d.querySelector<HTMLElement>('[autofocus]') ?? d;
}

/** Presses the dialog's primary button (see above), when it has one that is enabled. */
function pulsarPrimario(d: HTMLElement) {
  const boton =
    d.querySelector<HTMLButtonElement>('[data-primario]') ??
    d.querySelector<HTMLButtonElement>('button[type="submit"]') ??
    d.querySelector<HTMLButtonElement>('.botones-dialogo .boton-primario');
  if (boton && !boton.disabled) boton.click();
}

interface ConfirmarProps {
  titulo?: string;
  texto: string;
  aceptar?: string;
  onAceptar: () => void;
  onClose: () => void;
}

/** The program's confirmation: Enter accepts, Escape or the backdrop cancels. */
export function Confirmar({ titulo = 'Confirmar', texto, aceptar = 'Aceptar', onAceptar, onClose }: ConfirmarProps) {
  return (
    <Dialogo titulo={titulo} onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onClose();
          onAceptar();
        }}
      >
        <p class="texto-dialogo">{texto}</p>
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario" autoFocus>
            {aceptar}
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

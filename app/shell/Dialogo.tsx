// A modal over a dark backdrop: a press on the backdrop or Escape closes it. It takes the
// focus when it opens (the field marked autoFocus, as soon as it is drawn, else the dialog
// itself: the browser's own autofocus does not fire for content added after the page
// loaded) and gives it back when it closes, so Enter and Escape act on it at once.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

interface Props {
  titulo: string;
  onClose: () => void;
  ancho?: number;
  children: ComponentChildren;
}

export function Dialogo({ titulo, onClose, ancho = 400, children }: Props) {
  const caja = useRef<HTMLDivElement>(null);
  const enfocado = useRef<Element | null>(null);
  useEffect(() => {
    const anterior = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => anterior?.focus();
  }, []);
  // After every render, before it is painted (keys typed as soon as the field shows reach
  // it): a field marked autoFocus that appeared (perhaps once an answer came) gets the focus
  // once; until one exists, the dialog holds it.
  useLayoutEffect(() => {
    const d = caja.current;
    if (!d) return;
    const objetivo = d.querySelector<HTMLElement>('[autofocus]');
    if (objetivo && enfocado.current !== objetivo) {
      enfocado.current = objetivo;
      objetivo.focus();
    } else if (!objetivo && !d.contains(document.activeElement)) {
      d.focus();
    }
  });
  // Listening from before the first paint: an Escape typed as soon as the dialog shows closes it.
  useLayoutEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [onClose]);
  return (
    <div
      class="fondo-modal"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={caja}
        class="dialogo"
        role="dialog"
        aria-modal="true"
        aria-label={titulo}
        tabIndex={-1}
        style={{ width: `${ancho}px` }}
      >
        <h2>{titulo}</h2>
        {children}
      </div>
    </div>
  );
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

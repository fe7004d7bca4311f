// A modal over a dark backdrop: a press on the backdrop or Escape closes it.
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';

interface Props {
  titulo: string;
  onClose: () => void;
  ancho?: number;
  children: ComponentChildren;
}

export function Dialogo({ titulo, onClose, ancho = 400, children }: Props) {
  useEffect(() => {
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
      <div class="dialogo" role="dialog" aria-modal="true" aria-label={titulo} style={{ width: `${ancho}px` }}>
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

// What a form does with a command it sends to the core: it is busy (its button says so and
// a second press sends nothing), and a refusal is told in place, in the core's own Spanish,
// until the next try. The logic is a plain object so it runs without a page; the hook only
// keeps its state.
import { useEffect, useMemo, useState } from 'preact/hooks';

import { textoError } from './fallos';

export interface EstadoEnvio {
  ocupado: boolean;
  error: string;
}

export interface Envio {
  /**
   * Runs `trabajo` unless one is running; true when it went through. Its failure is told in
   * `error`, or handed to `alFallar` for a screen that tells some failures another way.
   */
  correr: (trabajo: () => Promise<unknown>, alFallar?: (texto: string) => void) => Promise<boolean>;
  /** A failure the screen found itself, or '' to clear it. */
  setError: (texto: string) => void;
  /** The screen left: nothing more is drawn for it. */
  soltar: () => void;
}

export function crearEnvio(publicar: (estado: EstadoEnvio) => void): Envio {
  let estado: EstadoEnvio = { ocupado: false, error: '' };
  let vivo = true;
  const cambiar = (nuevo: EstadoEnvio) => {
    estado = nuevo;
    if (vivo) publicar(estado);
  };
  return {
    async correr(trabajo, alFallar) {
      if (estado.ocupado) return false;
      cambiar({ ocupado: true, error: '' });
      try {
        await trabajo();
        cambiar({ ...estado, ocupado: false });
        return true;
      } catch (e) {
        const texto = textoError(e);
        if (alFallar) {
          cambiar({ ...estado, ocupado: false });
          if (vivo) alFallar(texto);
        } else {
          cambiar({ ocupado: false, error: texto });
        }
        return false;
      }
    },
    setError: (texto) => cambiar({ ...estado, error: texto }),
    soltar: () => {
      vivo = false;
    },
  };
}

/** A form's sending: `ocupado`, the `error` to show in place, and `correr` to send. */
export function useEnvio(): EstadoEnvio & Omit<Envio, 'soltar'> {
  const [estado, setEstado] = useState<EstadoEnvio>({ ocupado: false, error: '' });
  const envio = useMemo(() => crearEnvio(setEstado), []);
  useEffect(() => () => envio.soltar(), [envio]);
  return { ...estado, correr: envio.correr, setError: envio.setError };
}

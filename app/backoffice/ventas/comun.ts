// What the back office's sales screens share: the open cash session and the payment methods,
// both answered by the core.
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../../puente/cliente';
import { useConsulta } from '../../shell/useConsulta';

export interface Metodo {
  clave: string;
  etiqueta: string;
}

/** The open cash session's id (whoever opened it), null when none; asked again when a session changes. */
export function useCajaAbierta(): string | null {
  const sesiones = useConsulta('cajaSesiones');
  const locales = useConsulta('cajasLocales');
  const [caja, setCaja] = useState<string | null>(null);
  const clave = JSON.stringify([sesiones, locales]);
  useEffect(() => {
    let vivo = true;
    enviar<{ id: string } | null>('cajaAbiertaVentas')
      .then((c) => vivo && setCaja(c ? c.id : null))
      // Unknown is shown as closed; the core checks again when the form is sent.
      .catch(() => vivo && setCaja(null));
    return () => {
      vivo = false;
    };
  }, [clave]);
  return caja;
}

/** The methods of the business's currency, as the core lists them. */
export function useMetodos(sinFiado: boolean): Metodo[] {
  const [metodos, setMetodos] = useState<Metodo[]>([]);
  useEffect(() => {
    enviar<Metodo[]>('metodosPago', { sinFiado })
      .then(setMetodos)
      .catch((e) => console.warn('ventas.metodos:', e));
  }, [sinFiado]);
  return metodos;
}

// F4 puts the whole ticket at its wholesale prices, or back, from any section of the main
// shell and over any dialog, while the business does not apply wholesale by itself. Only a
// flag is kept from the cart record, so a scan does not draw the whole shell again.
import { useEffect, useRef } from 'preact/hooks';

import { enviar, on } from '../puente/cliente';
import { leerRegistro } from './vender';

export function useTeclaMayoreo(onError: (e: unknown) => void) {
  const error = useRef(onError);
  error.current = onError;
  useEffect(() => {
    // Off until the core says otherwise: F4 never acts on a cart it has not seen.
    let automatico = true;
    const fijar = (d: unknown) => {
      const r = leerRegistro(d);
      if (r) automatico = r.funciones.mayoreoAuto;
    };
    const quitar = on('carrito', fijar);
    // A core that cannot give the cart says why on the sale screen; F4 simply stays off.
    enviar('carritoActual').then(fijar, () => undefined);
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'F4' || automatico) return;
      e.preventDefault();
      enviar('alternarMayoreo').catch((f) => error.current(f));
    };
    window.addEventListener('keydown', tecla);
    return () => {
      quitar();
      window.removeEventListener('keydown', tecla);
    };
  }, []);
}

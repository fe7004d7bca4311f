// The sale screen's strip for sales the backend refused because their cash box had been
// closed on another device while they were charged: they need a box, and the cashier moves
// them to the open one here (the sidebar's "Pasar a la caja actual", where they sell).
import { AlertTriangle } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { Confirmar } from '../shell/Dialogo';
import { textoError } from '../shell/fallos';
import { useConsulta } from '../shell/useConsulta';

interface Props {
  cajaId: string | null; // the open box, when there is one
  esMia: boolean;
}

export function AvisoCajaCerrada({ cajaId, esMia }: Props) {
  const [fila] = useConsulta('ventasCajaCerrada');
  const [confirmar, setConfirmar] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const n = fila?.n ?? 0;
  if (n === 0) return null;
  const una = n === 1;
  return (
    <div class="franja-ajena franja-caja-cerrada" role="alert">
      <AlertTriangle size={16} aria-hidden="true" />
      <span>
        <strong>{una ? 'La última venta necesita una caja nueva.' : `Las últimas ${n} ventas necesitan una caja nueva.`}</strong>{' '}
        {una ? 'Se cobró' : 'Se cobraron'} {fmt(fila.total)} en una caja que se cerró en otro equipo.
        {!cajaId && (una ? ' Abre una caja para pasarla a ella.' : ' Abre una caja para pasarlas a ella.')}
        {cajaId && !esMia && ' La caja abierta es de otra persona: pásalas desde una caja tuya.'}
        {error && <span class="error-caja-cerrada"> {error}</span>}
      </span>
      {cajaId && esMia && (
        <button type="button" class="boton-barra" onClick={() => setConfirmar(true)}>
          Pasar a esta caja
        </button>
      )}
      {confirmar && cajaId && (
        <Confirmar
          texto={`¿Registrar ${una ? 'esa venta' : 'esas ventas'} en tu caja abierta ahora? Su dinero quedará contado en ESTE turno: si su efectivo quedó en el cajón del turno cerrado, pásalo a este cajón.`}
          aceptar="Pasar a esta caja"
          onAceptar={() =>
            void enviar('reasignarVentasRechazadas', { cajaId })
              .then(() => setError(null))
              .catch((e) => setError(`No se pudieron pasar las ventas a la caja: ${textoError(e)}`))
          }
          onClose={() => setConfirmar(false)}
        />
      )}
    </div>
  );
}

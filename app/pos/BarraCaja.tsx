// The sale screen's cash bar, over the core's cash summary: in the multi-currency mode with
// a session open, the session line with its clock and a panel of the fund and the shift's cash
// and electronic takings per currency; otherwise one line with the fund, the expected cash and
// the card takings. A blind count's panel has only the fund: the core sends the cashier nothing
// to count against. An amber strip says when the open session is someone else's. Its two
// toggles (amounts shown, panel open) are this device's view settings.
import { AlertTriangle, Wallet } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { TiempoEnTurno } from '../caja/TiempoEnTurno';
import type { ResumenCaja } from '../caja/tipos';
import { enviar } from '../puente/cliente';
import type { ClaveAlmacen } from '../puente/contrato.generado';
import { fmt, formatoDinero } from '../rules/formato';
import {
  CLAVE_VER_CAJA,
  CLAVE_VER_PLATA,
  OCULTO,
  TEXTO_CIEGO,
  fechaApertura,
  filasEfectivo,
  filasElectronico,
  leerVerCaja,
  leerVerPlata,
  relojCorto,
  type FilaBarra,
} from './barraCaja';
import './barra-caja.css';

interface Props {
  resumen: ResumenCaja;
  ahora: Date;
  onCaja: (modo: 'mov' | 'cierre') => void;
  onAbrir: () => void;
}

// One stored toggle: read once, written on every change. A store that cannot be read or
// written leaves the toggle as it is in memory, which is all the cashier needs right now.
function useInterruptor(clave: ClaveAlmacen, leer: (t: string | null) => boolean): [boolean, () => void] {
  const [valor, setValor] = useState(() => leer(null));
  useEffect(() => {
    let vivo = true;
    enviar('almacenLeer', { clave })
      .then((t) => vivo && setValor(leer(t)))
      .catch(() => {}); // unreadable: the default stands
    return () => {
      vivo = false;
    };
  }, [clave]);
  const alternar = () => {
    const nuevo = !valor;
    setValor(nuevo);
    // Not kept: only the next start forgets it.
    enviar('almacenGuardar', { clave, valor: nuevo ? '1' : '0' }).catch(() => {});
  };
  return [valor, alternar];
}

export function BarraCaja({ resumen, ahora, onCaja, onAbrir }: Props) {
  const [verPlata, alternarPlata] = useInterruptor(CLAVE_VER_PLATA, leerVerPlata);
  const [verCaja, alternarCaja] = useInterruptor(CLAVE_VER_CAJA, leerVerCaja);
  const caja = resumen.caja;
  const monto = (texto: string) => (verPlata ? texto : OCULTO);

  const ajena = caja && !resumen.esMia && (
    <div class="franja-ajena" role="status">
      <AlertTriangle size={16} aria-hidden="true" />
      <span>
        <strong>Caja abierta por {resumen.duenoNombre}.</strong> Para vender, primero cierra su turno.
      </span>
      <button type="button" class="boton-barra" onClick={() => onCaja('cierre')}>
        Cerrar su turno
      </button>
    </div>
  );

  if (caja && resumen.multiMoneda) {
    const filaDinero = (f: FilaBarra) => (
      <div class="fila-barra" key={f.clave}>
        <span>{f.etiqueta}</span>
        <strong>{monto(formatoDinero(f.monto, f.moneda))}</strong>
      </div>
    );
    return (
      <div class="barra-caja barra-multi" data-forma="multi">
        <div class="linea-barra">
          <span class="estado-barra abierta">
            <Wallet size={16} aria-hidden="true" /> Caja abierta
          </span>
          <span class="turno-barra">
            {resumen.duenoNombre} · desde {fechaApertura(caja.apertura_at, false)} · en turno{' '}
            <TiempoEnTurno desde={caja.apertura_at} />
          </span>
          <span class="reloj-barra">{relojCorto(ahora)}</span>
          <span class="acciones-barra">
            <button type="button" class="boton-barra" aria-expanded={verCaja} onClick={alternarCaja}>
              {verCaja ? 'Ocultar caja ▴' : 'Ver caja ▾'}
            </button>
            {verCaja && (
              <button type="button" class="boton-barra" onClick={alternarPlata}>
                {verPlata ? 'Ocultar montos' : 'Ver montos'}
              </button>
            )}
            <button type="button" class="boton-barra" onClick={() => onCaja('mov')}>
              Movimiento efectivo (F7)
            </button>
            <button type="button" class="boton-barra principal" onClick={() => onCaja('cierre')}>
              Cerrar caja
            </button>
          </span>
        </div>
        {verCaja && (
          <div class="panel-barra">
            <section class="cuadro-barra">
              <h3>Fondo de caja</h3>
              <div class="fila-barra">
                <span>Pesos</span>
                <strong>{monto(formatoDinero(resumen.fondo, 'COP'))}</strong>
              </div>
              <small>Billetes para dar vuelto (no es venta)</small>
            </section>
            {resumen.ciego ? (
              <section class="cuadro-barra">
                <h3>Efectivo del turno</h3>
                <small>{TEXTO_CIEGO}</small>
              </section>
            ) : (
              <>
                <section class="cuadro-barra">
                  <h3>
                    Efectivo del turno <small>(billetes, sin fondo)</small>
                  </h3>
                  {filasEfectivo(resumen).map(filaDinero)}
                  {(resumen.devoluciones ?? 0) > 0 && (
                    <small>Incluye devoluciones: −{monto(formatoDinero(resumen.devoluciones ?? 0, 'COP'))}</small>
                  )}
                </section>
                <section class="cuadro-barra">
                  <h3>
                    Electrónico <small>(banco, no está en el cajón)</small>
                  </h3>
                  {filasElectronico(resumen).map(filaDinero)}
                </section>
              </>
            )}
          </div>
        )}
        {ajena}
      </div>
    );
  }

  return (
    <div class="barra-caja" data-forma="simple">
      <div class="linea-barra">
        <span class={`estado-barra${caja ? ' abierta' : ''}`}>
          <Wallet size={16} aria-hidden="true" /> {caja ? 'Caja abierta' : 'Sin caja abierta'}
        </span>
        {caja && (
          <span class="cifra-barra">
            Fondo <strong>{monto(fmt(resumen.fondo))}</strong>
            <button type="button" class="enlace-barra" onClick={alternarPlata}>
              {verPlata ? 'Ocultar' : 'Ver'}
            </button>
          </span>
        )}
        <span class="cifra-barra">
          Efectivo en cajón <strong>{monto(fmt(resumen.esperado ?? 0))}</strong>
        </span>
        <span class="cifra-barra">
          Tarjeta <strong>{monto(fmt(resumen.porMetodo?.tarjeta ?? 0))}</strong>
        </span>
        {caja && (
          <span class="turno-barra">
            Entrada: {resumen.duenoNombre} · {fechaApertura(caja.apertura_at, true)} · en turno{' '}
            <TiempoEnTurno desde={caja.apertura_at} />
          </span>
        )}
        <span class="acciones-barra">
          {caja ? (
            <>
              <button type="button" class="boton-barra" onClick={() => onCaja('mov')}>
                Movimiento efectivo (F7)
              </button>
              <button type="button" class="boton-barra principal" onClick={() => onCaja('cierre')}>
                Cerrar caja
              </button>
            </>
          ) : (
            <button type="button" class="boton-barra principal" onClick={onAbrir}>
              Abrir caja
            </button>
          )}
        </span>
      </div>
      {ajena}
    </div>
  );
}

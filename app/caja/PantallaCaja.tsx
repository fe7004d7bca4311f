// The cash screen: the current session with its expected cash and the buttons to move
// cash, close or open; this device's openings and closes still waiting to upload; today's
// takings per method and per currency. Every figure comes from the core's live queries.
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt, formatoDinero } from '../rules/formato';
import { useConsulta } from '../shell/useConsulta';
import { DialogoAbrirCaja, type ConfigCaja } from './DialogoAbrirCaja';
import { DialogoCaja } from './DialogoCaja';
import { horaCorta } from './tipos';
import { RechazadosDe } from '../shell/Rechazados';
import './caja.css';

export interface VentasDeHoy {
  total: number;
  metodos: { metodo: string; etiqueta: string; monto: number }[];
  porMoneda: { moneda: string; etiqueta: string; entro: number; vuelto: number; neto: number }[];
}

type Abierto = null | 'abrir' | 'mov' | 'cierre';

const diaLocal = () => new Date().toLocaleDateString('en-CA');

export function PantallaCaja() {
  const [info] = useConsulta('resumenCaja');
  const [dia, setDia] = useState(diaLocal);
  const [hoy] = useConsulta('ventasDeHoy', { dia });
  const [config, setConfig] = useState<ConfigCaja>({});
  const [abierto, setAbierto] = useState<Abierto>(null);

  useEffect(() => {
    let vivo = true;
    enviar('leerConfig')
      .then((c) => vivo && c && setConfig(c))
      // Without the stored configuration the opening form starts with empty rates.
      .catch(() => {});
    // A new day starts a new count of today's takings.
    const reloj = setInterval(() => setDia(diaLocal()), 60000);
    return () => {
      vivo = false;
      clearInterval(reloj);
    };
  }, []);

  const caja = info?.caja ?? null;
  return (
    <section class="contenido-seccion pantalla-caja" data-seccion="caja">
      <h1>Caja</h1>
      <RechazadosDe tipos={['movimiento']} />
      <p class="subtitulo-caja">
        Abre, registra movimientos y cierra el turno. Todo funciona sin internet y sube solo al reconectar.
      </p>
      <div class="tarjetas-caja">
        <div class="tarjeta-caja">
          {!info ? (
            <p class="texto-suave">Cargando…</p>
          ) : caja ? (
            <>
              <p class="estado-caja">
                <span class="punto-verde" aria-hidden="true" /> Caja abierta
                {!info.esMia && <span> por {info.duenoNombre}</span>}
              </p>
              <p class="texto-suave">
                Desde {horaCorta(caja.apertura_at)} · {info.nVentas} venta(s)
              </p>
              <div class="cifras-caja">
                <div class="fila-caja">
                  <span>Fondo de apertura</span>
                  <span>{fmt(info.fondo)}</span>
                </div>
                {!info.ciego && info.esperado !== undefined && (
                  <>
                    <div class="fila-caja">
                      <span>Efectivo de ventas</span>
                      <span>{fmt(info.porMetodo?.efectivo ?? 0)}</span>
                    </div>
                    {(info.entradas > 0 || info.salidas > 0) && (
                      <div class="fila-caja">
                        <span>Entradas − salidas</span>
                        <span>{fmt(info.entradas - info.salidas)}</span>
                      </div>
                    )}
                    <div class="esperado-caja">
                      <span>Efectivo esperado en cajón</span>
                      <strong class="monto-grande" data-prueba="esperado">
                        {fmt(info.esperado)}
                      </strong>
                    </div>
                  </>
                )}
              </div>
              <div class="botones-caja">
                <button type="button" class="boton boton-secundario" onClick={() => setAbierto('mov')}>
                  Entradas / salidas
                </button>
                <button type="button" class="boton boton-primario" onClick={() => setAbierto('cierre')}>
                  {info.esMia ? 'Cerrar caja' : 'Cerrar su turno'}
                </button>
              </div>
            </>
          ) : (
            <>
              <p class="estado-caja">No hay caja abierta</p>
              <p class="texto-suave">Empieza el turno con el efectivo que dejas de fondo. Funciona sin internet.</p>
              <div class="botones-caja">
                <button type="button" class="boton boton-primario" onClick={() => setAbierto('abrir')}>
                  Abrir caja
                </button>
              </div>
            </>
          )}
          {info && info.porSubir.length > 0 && (
            <ul class="por-subir-caja">
              {info.porSubir.map((b) => (
                <li key={b.id}>
                  · {b.estado === 'cerrada' ? 'Cierre por subir' : 'Apertura por subir'} ({horaCorta(b.apertura_at)})
                  {b.error ? `: ${b.error}` : ''}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div class="tarjeta-caja">
          <div class="cabecera-ventas-hoy">
            <h2>Ventas de hoy</h2>
            <strong class="monto-grande">{fmt(hoy?.total ?? 0)}</strong>
          </div>
          {!hoy || hoy.metodos.length === 0 ? (
            <p class="texto-suave">Sin ventas hoy.</p>
          ) : (
            <ul class="lista-metodos">
              {hoy.metodos.map((m) => (
                <li key={m.metodo}>
                  <span>{m.etiqueta}</span>
                  <span>{fmt(m.monto)}</span>
                </li>
              ))}
            </ul>
          )}
          {hoy && hoy.porMoneda.length > 0 && (
            <div class="arqueo-moneda">
              <h3>Arqueo por moneda</h3>
              <p class="texto-suave">Lo recibido y el vuelto por moneda hoy. «Neto» = lo que quedó en caja.</p>
              <ul>
                {hoy.porMoneda.map((m) => (
                  <li key={m.moneda}>
                    <span>{m.etiqueta}</span>
                    <span>
                      {formatoDinero(m.entro, m.moneda)}
                      {m.vuelto > 0 && ` − ${formatoDinero(m.vuelto, m.moneda)}`} ={' '}
                      <strong class="neto">{formatoDinero(m.neto, m.moneda)}</strong>
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
      </div>
      {abierto === 'abrir' && info && (
        <DialogoAbrirCaja
          multiMoneda={info.multiMoneda}
          config={config}
          onConfig={setConfig}
          onClose={() => setAbierto(null)}
        />
      )}
      {(abierto === 'mov' || abierto === 'cierre') && info && (
        <DialogoCaja info={info} inicial={abierto} onClose={() => setAbierto(null)} />
      )}
    </section>
  );
}

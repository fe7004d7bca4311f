// The cash dialog of one session: cash in and out, and the close with its count (one
// currency, or pesos, dollars and bolívares plus the electronic takings declared; blind for
// cashiers in the multi-currency mode). Every figure, verdict and check comes from the core
// (`evaluarCierreCaja` while typing, `cerrarCaja` to close); this holds only what is typed.
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt, formatoDinero } from '../rules/formato';
import { etiquetasMoneda, largos } from '../rules/vocabulario';
import { Confirmar, Dialogo } from '../shell/Dialogo';
import { textoError } from '../shell/fallos';
import { useEnvio } from '../shell/useEnvio';
import { AvisoImpresion } from '../output/AvisoImpresion';
import { imprimirCierre, tieneAviso } from '../output/impresion';
import { useImpresion } from '../output/useImpresion';
import { CampoMonto } from './CampoMonto';
import { horaCorta, type EvaluacionCierre, type FilaEfectivoCierre, type ResultadoCierre, type ResumenCaja } from './tipos';

type Pestana = 'mov' | 'cierre';

interface Props {
  info: ResumenCaja;
  inicial: Pestana;
  onClose: () => void;
}

const etiquetaMonedaCorta = (m: string) => (m === 'VES' ? 'Bs' : m === 'USD' ? 'US$' : m);

function Veredicto({ fila }: { fila: FilaEfectivoCierre }) {
  if (fila.vacio || fila.dif === undefined) return null;
  if (fila.dif === 0) return <span class="veredicto bien">✓ cuadra</span>;
  const monto = formatoDinero(Math.abs(fila.dif), fila.moneda);
  return fila.dif < 0 ? (
    <span class="veredicto falta">falta {monto}</span>
  ) : (
    <span class="veredicto sobra">sobra {monto}</span>
  );
}

function ErrorCampo({ texto }: { texto?: string }) {
  return texto ? <span class="error-campo">{texto}</span> : null;
}

export function DialogoCaja({ info, inicial, onClose }: Props) {
  const [pestana, setPestana] = useState<Pestana>(inicial);
  const [tipo, setTipo] = useState<'salida' | 'entrada'>('salida');
  const [monto, setMonto] = useState('');
  const [motivoMov, setMotivoMov] = useState('');
  const [conteo, setConteo] = useState('');
  const [conteos, setConteos] = useState<Record<string, string>>({ COP: '', USD: '', VES: '' });
  const [declarados, setDeclarados] = useState<Record<string, string>>({});
  const [observacion, setObservacion] = useState('');
  const { ocupado: trabajando, error, setError, correr } = useEnvio();
  const [evaluacion, setEvaluacion] = useState<EvaluacionCierre | null>(null);
  const [resultado, setResultado] = useState<ResultadoCierre | null>(null);
  // The closed session, whose report the core kept: the summary has no session after the close.
  const [cerrada, setCerrada] = useState<string | null>(null);
  const [confirmando, setConfirmando] = useState(false);
  const [verProductos, setVerProductos] = useState(false);

  const caja = info.caja;

  // The close tab follows what is typed and the live summary.
  useEffect(() => {
    if (pestana !== 'cierre' || !caja || resultado) return;
    let vivo = true;
    enviar('evaluarCierreCaja', { cajaId: caja.id, conteo, conteos, declarados })
      .then((ev) => vivo && setEvaluacion(ev))
      .catch((err: unknown) => vivo && setError(textoError(err, 'No se pudo leer la caja.')));
    return () => {
      vivo = false;
    };
  }, [pestana, caja?.id, conteo, conteos, declarados, info, resultado]);

  const cambiarPestana = (p: Pestana) => {
    setPestana(p);
    setError('');
  };

  const agregarMovimiento = async (e: Event) => {
    e.preventDefault();
    if (!caja) return;
    await correr(async () => {
      await enviar('movimientoCaja', { cajaId: caja.id, tipo, monto, motivo: motivoMov });
      setMonto('');
      setMotivoMov('');
    });
  };

  const cerrar = async () => {
    if (!caja) return;
    await correr(async () => {
      const r = await enviar('cerrarCaja', {
        cajaId: caja.id,
        conteo,
        conteos,
        declarados,
        motivo: observacion,
      });
      setResultado(r.resultado);
      setCerrada(caja.id);
    });
  };

  // The core prints the report it kept with the close; a failure shows here with "Reintentar"
  // and never touches the close, which is already saved.
  const impresion = useImpresion();
  const imprimir = async () => {
    if (!cerrada) return;
    const r = await impresion.imprimir(() => imprimirCierre(cerrada));
    if (tieneAviso(r)) setError(r.aviso);
  };

  const titulo = `Caja${info.esMia ? '' : ` de ${info.duenoNombre}`}`;
  const ev = evaluacion;

  const vistaResultado = resultado && (
    <div class="resultado-cierre">
      {resultado.ciego ? (
        <>
          <p class="veredicto-grande bien">Caja cerrada ✓</p>
          <p class="texto-dialogo">El conteo quedó registrado.</p>
        </>
      ) : resultado.porMoneda ? (
        <ul class="lista-resultado">
          {resultado.porMoneda
            .filter((f) => f.esperado !== 0 || f.contado !== 0)
            .map((f) => (
              <li key={f.moneda}>
                <span>{etiquetaMoneda(f.moneda)}</span>
                <strong>
                  {formatoDinero(f.contado, f.moneda)}{' '}
                  {f.dif === 0 ? (
                    <span class="veredicto bien">✓</span>
                  ) : f.dif < 0 ? (
                    <span class="veredicto falta">(faltan {formatoDinero(-f.dif, f.moneda)})</span>
                  ) : (
                    <span class="veredicto sobra">(sobran {formatoDinero(f.dif, f.moneda)})</span>
                  )}
                </strong>
              </li>
            ))}
        </ul>
      ) : (
        <>
          <p
            class={`veredicto-grande ${resultado.diferencia === 0 ? 'bien' : (resultado.diferencia ?? 0) < 0 ? 'falta' : 'sobra'}`}
          >
            {resultado.diferencia === 0
              ? 'Caja cuadrada ✓'
              : `${(resultado.diferencia ?? 0) < 0 ? 'Faltan ' : 'Sobran '}${fmt(Math.abs(resultado.diferencia ?? 0))}`}
          </p>
          <p class="texto-dialogo" data-prueba="esperado-contado">
            Esperado {fmt(resultado.esperado ?? 0)} · Contado {fmt(resultado.contado)}
          </p>
        </>
      )}
      <p class="nota-caja">
        Si no hay internet, el cierre queda guardado y sube solo cuando todas las ventas del turno hayan subido.
      </p>
      <AvisoImpresion estado={impresion} />
      <div class="botones-dialogo">
        <button type="button" class="boton boton-secundario" disabled={impresion.imprimiendo} onClick={() => void imprimir()}>
          {impresion.imprimiendo ? 'Imprimiendo…' : 'Imprimir corte'}
        </button>
        <button type="button" class="boton boton-primario" onClick={onClose} autoFocus>
          Listo
        </button>
      </div>
    </div>
  );

  const pestanaMov = caja && (
    <div class="pestana-caja">
      <form class="formulario-movimiento" noValidate onSubmit={agregarMovimiento}>
        <select
          value={tipo}
          aria-label="Tipo de movimiento"
          onChange={(e) => setTipo((e.currentTarget as HTMLSelectElement).value as 'salida' | 'entrada')}
        >
          <option value="salida">Salida (−)</option>
          <option value="entrada">Entrada (+)</option>
        </select>
        <CampoMonto valor={monto} onInput={setMonto} placeholder="Monto" autoFocus etiqueta="Monto" />
        <input
          type="text"
          value={motivoMov}
          placeholder="Motivo (ej. pago a proveedor)"
          aria-label="Motivo"
          maxLength={largos.texto}
          onInput={(e) => setMotivoMov((e.currentTarget as HTMLInputElement).value)}
        />
        <button type="submit" class="boton boton-primario" disabled={trabajando}>
          Agregar
        </button>
      </form>
      {error && <p class="aviso aviso-error">{error}</p>}
      {info.movs.length === 0 ? (
        <p class="texto-suave vacio-caja">Sin movimientos en este turno.</p>
      ) : (
        <ul class="lista-movimientos">
          {info.movs.map((m) => (
            <li key={m.id}>
              <span>
                {m.motivo || (m.tipo === 'entrada' ? 'Entrada' : 'Salida')}
                {m.created_at && <span class="texto-suave"> · {horaCorta(m.created_at, false)}</span>}
              </span>
              <strong class={m.tipo === 'entrada' ? 'entra' : 'sale'}>
                {m.tipo === 'entrada' ? '+' : '−'}
                {fmt(Number(m.monto) || 0)}
              </strong>
            </li>
          ))}
        </ul>
      )}
    </div>
  );

  const cierreMulti = ev?.multiMoneda && (
    <>
      <section class="caja-cuadro">
        <h3>Resumen del turno</h3>
        <Fila etiqueta="Fondo de apertura (va con los pesos)" valor={fmt(ev.fondo)} />
        <Fila etiqueta="Ventas de productos" valor={fmt(ev.turno.ventaProductos)} />
        {ev.turno.mayoreoTotal > 0 && <Fila etiqueta="De eso, al por mayor" valor={fmt(ev.turno.mayoreoTotal)} />}
        {ev.turno.domicilios > 0 && <Fila etiqueta="Domicilios" valor={String(ev.turno.domicilios)} />}
        {ev.turno.items.length > 0 && (
          <>
            <button type="button" class="boton-texto enlace-productos" onClick={() => setVerProductos((v) => !v)}>
              {verProductos ? 'Ocultar' : 'Ver'} productos vendidos ({ev.turno.items.length})
            </button>
            {verProductos && (
              <ul class="lista-productos">
                {ev.turno.items.map((it, i) => (
                  <li key={i}>
                    <span>
                      {fmt(it.cantidad)}× {it.nombre}
                      {it.mayoreo ? ' (mayor)' : ''}
                    </span>
                    <span>{fmt(it.subtotal)}</span>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
        {!ev.ciego && ev.turno.recibido.length > 0 && (
          <>
            <h4>Recibido por moneda (neto de vuelto)</h4>
            {ev.turno.recibido.map((r) => (
              <Fila key={r.moneda} etiqueta={r.etiqueta} valor={formatoDinero(r.neto, r.moneda)} />
            ))}
          </>
        )}
      </section>
      <section>
        <h3>Efectivo contado por moneda (con el fondo)</h3>
        {(ev.efectivo ?? []).map((f) => (
          <div class="fila-conteo" key={f.moneda}>
            <span class="etiqueta-conteo">{f.etiqueta}</span>
            <CampoMonto
              valor={conteos[f.moneda] ?? ''}
              etiqueta={f.etiqueta}
              error={ev.errores[f.moneda]}
              onInput={(t) => setConteos((c) => ({ ...c, [f.moneda]: t }))}
            />
            <span class="info-conteo">
              {!ev.ciego && f.esperado !== undefined && (
                <span class="texto-suave">esperado {formatoDinero(f.esperado, f.moneda)}</span>
              )}
              {!ev.ciego && <Veredicto fila={f} />}
              <ErrorCampo texto={ev.errores[f.moneda]} />
            </span>
          </div>
        ))}
        <p class="nota-caja">
          Solo billetes del cajón. Lo de pago móvil, punto, Binance… va abajo (se verifica con el banco).
        </p>
      </section>
      <section>
        <h3>
          Electrónico de cada método <span class="texto-suave">(banco / cierre de lote del punto)</span>
        </h3>
        {(ev.electronicoFilas ?? []).map((f) => (
          <div class="fila-conteo" key={f.clave}>
            <span class="etiqueta-conteo">
              {f.nombre} <span class="etiqueta-moneda">{etiquetaMonedaCorta(f.moneda)}</span>
            </span>
            <CampoMonto
              valor={declarados[f.clave] ?? ''}
              placeholder={f.metodo === 'tarjeta' ? 'cierre de lote' : '0'}
              etiqueta={`${f.nombre} ${etiquetaMonedaCorta(f.moneda)}`}
              error={ev.errores[f.clave]}
              onInput={(t) => setDeclarados((d) => ({ ...d, [f.clave]: t }))}
            />
            <span class="info-conteo">
              {!ev.ciego && f.esperado !== undefined && (
                <span class="texto-suave">sistema {formatoDinero(f.esperado, f.moneda)}</span>
              )}
              {!ev.ciego && <Veredicto fila={f} />}
              <ErrorCampo texto={ev.errores[f.clave]} />
            </span>
          </div>
        ))}
        {(ev.electronicoFilas ?? [])
          .filter((f) => f.referencias.length > 0)
          .map((f) => (
            <details class="referencias" key={`ref-${f.clave}`}>
              <summary>
                {f.nombre}: ver las {f.referencias.length} referencias (compáralas con el{' '}
                {f.metodo === 'tarjeta' ? 'cierre de lote' : 'banco'})
              </summary>
              <ul>
                {f.referencias.map((r, i) => (
                  <li key={i}>
                    <span>{r.referencia || 'sin ref.'}</span>
                    <span class="texto-suave">
                      {r.folio ? `#${r.folio}` : 'por subir'} ·{' '}
                      {new Date(r.hora).toLocaleTimeString('es-VE', { hour: '2-digit', minute: '2-digit' })}
                    </span>
                    <span>{formatoDinero(r.monto, r.moneda)}</span>
                  </li>
                ))}
              </ul>
            </details>
          ))}
      </section>
    </>
  );

  const cierreSimple = ev && !ev.multiMoneda && (
    <>
      <section class="caja-cuadro">
        <Fila etiqueta="Fondo de apertura" valor={fmt(ev.fondo)} />
        <Fila etiqueta="Efectivo de ventas" valor={fmt(ev.efectivoVentas ?? 0)} />
        {(ev.entradas > 0 || ev.salidas > 0) && <Fila etiqueta="Entradas − salidas" valor={fmt(ev.entradas - ev.salidas)} />}
        <Fila etiqueta="Esperado en el cajón" valor={fmt(ev.esperado ?? 0)} fuerte />
      </section>
      <label class="campo">
        Efectivo de ventas contado (sin el fondo de {fmt(ev.fondo)})
        <CampoMonto
          valor={conteo}
          onInput={setConteo}
          autoFocus
          etiqueta="Efectivo de ventas contado"
          error={ev.errores.conteo}
        />
      </label>
      <ErrorCampo texto={ev.errores.conteo} />
      {ev.simple && !ev.simple.vacio && !ev.errores.conteo && (
        <p
          class={`veredicto-grande ${ev.simple.dif === 0 ? 'bien' : ev.simple.dif < 0 ? 'falta' : 'sobra'}`}
          data-prueba="veredicto"
        >
          {ev.simple.dif === 0
            ? 'Cuadra ✓'
            : `${ev.simple.dif < 0 ? 'Faltan ' : 'Sobran '}${fmt(Math.abs(ev.simple.dif))}`}
        </p>
      )}
    </>
  );

  const pestanaCierre = caja && (
    <form
      class="pestana-caja formulario-cierre"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        if (!trabajando && caja) setConfirmando(true);
      }}
    >
      {error && <p class="aviso aviso-error">{error}</p>}
      {!ev ? <p class="texto-suave">Cargando…</p> : ev.multiMoneda ? cierreMulti : cierreSimple}
      {ev?.pideMotivo && (
        <label class="campo">
          {ev.ciego ? 'Observaciones (opcional)' : 'No cuadra: ¿sabes por qué sobra o falta? (opcional)'}
          <textarea
            rows={2}
            value={observacion}
            maxLength={largos.texto}
            placeholder={
              ev.ciego ? 'Algo que deba saber el dueño' : 'Ej. vuelto de más en la mañana. Si no sabes, déjalo vacío.'
            }
            onInput={(e) => setObservacion((e.currentTarget as HTMLTextAreaElement).value)}
          />
          {!ev.ciego && (
            <span class="nota-caja">
              Puedes cerrar igual: la diferencia queda guardada y se revisa después en Auditoría.
            </span>
          )}
        </label>
      )}
      <p class="nota-caja">
        Funciona sin internet: el cierre queda guardado y sube cuando todas las ventas del turno hayan subido.
      </p>
      <div class="botones-dialogo">
        <button type="submit" class="boton boton-primario" disabled={trabajando}>
          {trabajando ? 'Cerrando…' : 'Cerrar caja'}
        </button>
      </div>
    </form>
  );

  return (
    <Dialogo titulo={titulo} onClose={() => !confirmando && onClose()} ancho={info.multiMoneda ? 620 : 480}>
      {caja && !resultado && <p class="texto-suave desde-caja">Desde {horaCorta(caja.apertura_at)}</p>}
      {resultado ? (
        vistaResultado
      ) : !caja ? (
        <p class="texto-dialogo">No hay caja abierta.</p>
      ) : (
        <>
          <div class="pestanas" role="tablist">
            <button
              type="button"
              role="tab"
              aria-selected={pestana === 'mov'}
              class={pestana === 'mov' ? 'activa' : ''}
              onClick={() => cambiarPestana('mov')}
            >
              Entradas / salidas
            </button>
            <button
              type="button"
              role="tab"
              aria-selected={pestana === 'cierre'}
              class={pestana === 'cierre' ? 'activa' : ''}
              onClick={() => cambiarPestana('cierre')}
            >
              Cerrar turno
            </button>
          </div>
          <div class="cuerpo-caja">{pestana === 'mov' ? pestanaMov : pestanaCierre}</div>
        </>
      )}
      {confirmando && (
        <Confirmar
          titulo="Cerrar caja"
          texto={info.esMia ? '¿Cerrar la caja con este conteo?' : `¿Cerrar el turno de ${info.duenoNombre} con este conteo?`}
          aceptar="Cerrar caja"
          onAceptar={() => void cerrar()}
          onClose={() => setConfirmando(false)}
        />
      )}
    </Dialogo>
  );
}

const etiquetaMoneda = (m: string) => etiquetasMoneda[m] ?? m;

function Fila({ etiqueta, valor, fuerte }: { etiqueta: string; valor: string; fuerte?: boolean }) {
  return (
    <div class={`fila-caja${fuerte ? ' fuerte' : ''}`}>
      <span>{etiqueta}</span>
      <span>{valor}</span>
    </div>
  );
}

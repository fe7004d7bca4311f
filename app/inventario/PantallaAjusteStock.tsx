// One product's stock set to what was counted. The core works out the difference from the
// downloaded stock plus this device's unsent changes, so a second adjustment before a sync
// never applies the first again.
import { useState } from 'preact/hooks';

import { enviar, nuevoId } from '../puente/cliente';
import { textoTecleable } from '../rules/tecleado';
import { largos } from '../rules/vocabulario';
import { useConsulta } from '../shell/useConsulta';
import { useEnvio } from '../shell/useEnvio';
import { ListaPorSubir } from './PantallaCompras';
import { SelectorProducto, type ProductoElegido } from './SelectorProducto';
import { conSigno, stockSinSincronizar, useMensaje } from './vista';
import { RechazadosDe } from '../shell/Rechazados';
import './inventario.css';

const MOTIVOS = ['conteo', 'merma', 'correccion', 'robo', 'vencido', 'otros'];
const mayuscula = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

export function PantallaAjusteStock() {
  const porSubir = useConsulta(
    'ajustesPorSubir',
  );
  const [busqueda, setBusqueda] = useState('');
  const [producto, setProducto] = useState<ProductoElegido | null>(null);
  const [nuevo, setNuevo] = useState('');
  const [motivo, setMotivo] = useState('conteo');
  const [nota, setNota] = useState('');
  const [pId, setPId] = useState(nuevoId);
  const [mensaje, mostrar] = useMensaje();
  const { ocupado: guardando, error, setError, correr } = useEnvio();
  // "Stock actual" follows the lots while the product is chosen.
  const vivos = useConsulta('selector', { id: producto?.id ?? '' });
  const elegido = producto ? (vivos.find((p) => p.id === producto.id) ?? producto) : null;
  const actual = elegido?.stock ?? 0;
  const sinSincronizar = elegido ? stockSinSincronizar(elegido) : null;

  async function guardar(e: Event) {
    e.preventDefault();
    if (!producto) return;
    await correr(async () => {
      await enviar('ajustarStock', { producto_id: producto.id, nuevo, motivo, nota, pId });
      setProducto(null);
      setNuevo('');
      setNota('');
      setBusqueda('');
      setPId(nuevoId());
      mostrar('Ajuste guardado · se aplica al sincronizar ✓', 3000);
    }, (t) =>
      t === 'Pon el stock nuevo.' || t === 'El stock nuevo es igual al actual.' ? mostrar(t, 2500) : setError(t));
  }

  return (
    <section class="contenido-seccion inv">
      <header class="inv-cabecera">
        <div>
          <h1>Ajustar stock</h1>
          <p class="texto-suave">Corrige el stock por conteo, merma, etc. Se aplica en la nube al reconectar.</p>
        </div>
      </header>
      <RechazadosDe tipos={['ajuste']} />
      <div class="dos-paneles">
        <div class="panel">
          {!producto ? (
            <>
              <SelectorProducto
                texto={busqueda}
                onTexto={setBusqueda}
                placeholder="Buscar producto a ajustar…"
                conStock
                foco
                onElegir={(p) => {
                  setProducto(p);
                  setNuevo(textoTecleable(p.stock));
                  setError('');
                }}
              />
              {mensaje && <p class="mensaje-ok">{mensaje}</p>}
            </>
          ) : (
            <form class="formulario-ajuste" noValidate onSubmit={guardar}>
              <div class="barra-producto">
                <span class="fuerte">{producto.nombre}</span>
                <button type="button" class="boton-texto" onClick={() => setProducto(null)}>
                  Cambiar
                </button>
              </div>
              <div class="dos-columnas">
                <label class="campo">
                  <span>Stock actual</span>
                  <input value={String(actual)} readOnly tabIndex={-1} class="solo-lectura" />
                  {sinSincronizar !== null && (
                    <small class="texto-suave nota-sin-sincronizar">
                      Incluye {conSigno(sinSincronizar)} de compras y ajustes de este equipo sin sincronizar; el inventario
                      muestra {elegido?.inventario}.
                    </small>
                  )}
                </label>
                <label class="campo">
                  <span>Stock nuevo (real)</span>
                  <input
                    inputMode={producto.porPeso ? 'decimal' : 'numeric'}
                    autoComplete="off"
                    value={nuevo}
                    onInput={(e) => setNuevo(e.currentTarget.value)}
                    autoFocus
                  />
                </label>
              </div>
              <label class="campo">
                <span>Motivo</span>
                <select value={motivo} onChange={(e) => setMotivo(e.currentTarget.value)}>
                  {MOTIVOS.map((m) => (
                    <option key={m} value={m}>
                      {mayuscula(m)}
                    </option>
                  ))}
                </select>
              </label>
              <label class="campo">
                <span>Nota</span>
                <input
                  value={nota}
                  maxLength={largos.texto}
                  placeholder="Opcional"
                  onInput={(e) => setNota(e.currentTarget.value)}
                />
              </label>
              {mensaje && <p class="mensaje-ok">{mensaje}</p>}
              {error && <p class="error-form">{error}</p>}
              <button type="submit" class="boton boton-primario" disabled={guardando}>
                {guardando ? 'Guardando…' : 'Guardar ajuste'}
              </button>
            </form>
          )}
        </div>
        <aside class="panel panel-lateral">
          <h3>Por subir</h3>
          <ListaPorSubir filas={porSubir} />
        </aside>
      </div>
    </section>
  );
}

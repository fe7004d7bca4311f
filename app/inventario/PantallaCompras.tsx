// Goods received: the lines typed here become one queued purchase in the core, which reads
// quantities and costs as typed, rounds the quantities (the form shows the rounded quantity it
// sends), names a line it can't read and refuses a second press.
import { Trash2 } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { enviar, nuevoId } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { largos } from '../rules/vocabulario';
import { avisosDeEfecto } from '../shell/fallos';
import { useConsulta } from '../shell/useConsulta';
import { useEnvio } from '../shell/useEnvio';
import { SelectorProducto } from './SelectorProducto';
import { fechaHoraCo, useMensaje } from './vista';
import { RechazadosDe } from '../shell/Rechazados';
import './inventario.css';

export interface LineaCompra {
  producto_id: string;
  nombre: string;
  cantidad: string;
  costo: string;
  vence: string;
  lote: string;
}
export interface Resumen {
  lineas: { cantidad: number | null; subtotal: number; error: string | null }[];
  total: number;
}
export interface PorSubir {
  id: string;
  descripcion: string;
  creada_at: string;
  error: string | null;
}
export interface Reciente {
  id: string;
  folio: number | null;
  total: string | number | null;
  created_at: string | null;
  numero_factura: string | null;
  proveedor: string | null;
  /** Its record still waits to go up (1/0 from the core). */
  por_subir: number | boolean;
}

export function PantallaCompras() {
  const proveedores = useConsulta('proveedoresActivos');
  const porSubir = useConsulta('comprasPorSubir');
  const recientes = useConsulta('comprasRecientes');
  const [proveedor, setProveedor] = useState('');
  const [factura, setFactura] = useState('');
  const [nota, setNota] = useState('');
  const [busqueda, setBusqueda] = useState('');
  const [lineas, setLineas] = useState<LineaCompra[]>([]);
  const [resumen, setResumen] = useState<Resumen>({ lineas: [], total: 0 });
  const [pId, setPId] = useState(nuevoId);
  const [mensaje, mostrar] = useMensaje();
  const { ocupado: guardando, error, setError, correr } = useEnvio();

  useEffect(() => {
    const avisos = avisosDeEfecto();
    enviar('resumenCompra', { lineas })
      .then((r) => avisos.vivo() && setResumen(r))
      .catch(avisos.fallo('No se pudo calcular el total de la compra'));
    return avisos.soltar;
  }, [lineas]);

  const cambiar = (i: number, campo: keyof LineaCompra, valor: string) =>
    setLineas((ls) => ls.map((l, j) => (j === i ? { ...l, [campo]: valor } : l)));

  async function guardar() {
    await correr(async () => {
      await enviar('registrarCompra', { proveedor_id: proveedor || null, numero_factura: factura, nota, lineas, pId });
      setLineas([]);
      setNota('');
      setFactura('');
      setProveedor('');
      setPId(nuevoId());
      mostrar('Compra guardada · se registra al reconectar ✓', 3000);
    }, (t) => (t === 'Agrega al menos un producto con cantidad.' ? mostrar(t, 2500) : setError(t)));
  }

  return (
    <section class="contenido-seccion inv">
      <header class="inv-cabecera">
        <div>
          <h1>Compras / Recepción</h1>
          <p class="texto-suave">Registra la entrada de mercancía; entra al stock al sincronizar.</p>
        </div>
        {porSubir.length > 0 && <span class="insignia-ambar">{porSubir.length} por subir</span>}
      </header>
      <RechazadosDe tipos={['compra']} />

      <div class="dos-paneles">
        <div class="panel">
          <div class="tres-columnas">
            <label class="campo">
              <span>Proveedor</span>
              <select value={proveedor} onChange={(e) => setProveedor(e.currentTarget.value)}>
                <option value="">— Sin proveedor —</option>
                {proveedores.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.nombre}
                  </option>
                ))}
              </select>
            </label>
            <label class="campo">
              <span>N° de factura</span>
              <input
                value={factura}
                maxLength={largos.referencia}
                placeholder="Opcional"
                onInput={(e) => setFactura(e.currentTarget.value)}
              />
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
          </div>
          <SelectorProducto
            texto={busqueda}
            onTexto={setBusqueda}
            placeholder="Buscar producto para agregar…"
            onElegir={(p) => {
              setBusqueda('');
              setLineas((ls) =>
                ls.some((l) => l.producto_id === p.id)
                  ? ls
                  : [...ls, { producto_id: p.id, nombre: p.nombre, cantidad: '1', costo: '0', vence: '', lote: '' }],
              );
            }}
          />
          <div class="tabla-marco">
            <table class="tabla tabla-compacta">
              <thead>
                <tr>
                  <th>Producto</th>
                  <th class="num">Cantidad</th>
                  <th class="num">Costo unit.</th>
                  <th>Vence</th>
                  <th>Lote</th>
                  <th class="num">Subtotal</th>
                  <th aria-label="Quitar" />
                </tr>
              </thead>
              <tbody>
                {lineas.length === 0 && (
                  <tr>
                    <td colSpan={7} class="tabla-vacia">
                      Busca y agrega productos arriba.
                    </td>
                  </tr>
                )}
                {lineas.map((l, i) => {
                  const r = resumen.lineas[i];
                  const redondeada = r && r.cantidad !== null && String(r.cantidad) !== l.cantidad.trim() && l.cantidad.trim() !== '';
                  return (
                    <tr key={l.producto_id}>
                      <td class="fuerte">
                        {l.nombre}
                        {r?.error && (
                          <div class="error-linea" role="alert">
                            {r.error}
                          </div>
                        )}
                      </td>
                      <td class="num">
                        <input
                          class="entrada-tabla"
                          type="text"
                          inputMode="decimal"
                          autoComplete="off"
                          value={l.cantidad}
                          aria-label={`Cantidad de ${l.nombre}`}
                          onInput={(e) => cambiar(i, 'cantidad', e.currentTarget.value)}
                        />
                        {redondeada && <div class="nota-redondeo">se envía {fmt(r.cantidad ?? 0)}</div>}
                      </td>
                      <td class="num">
                        <input
                          class="entrada-tabla entrada-costo"
                          type="text"
                          inputMode="decimal"
                          autoComplete="off"
                          value={l.costo}
                          aria-label={`Costo de ${l.nombre}`}
                          onInput={(e) => cambiar(i, 'costo', e.currentTarget.value)}
                        />
                      </td>
                      <td>
                        <input
                          class="entrada-tabla entrada-fecha"
                          type="date"
                          value={l.vence}
                          aria-label={`Vencimiento de ${l.nombre}`}
                          onInput={(e) => cambiar(i, 'vence', e.currentTarget.value)}
                        />
                      </td>
                      <td>
                        <input
                          class="entrada-tabla entrada-lote"
                          value={l.lote}
                          maxLength={largos.referencia}
                          placeholder="opc."
                          aria-label={`Lote de ${l.nombre}`}
                          onInput={(e) => cambiar(i, 'lote', e.currentTarget.value)}
                        />
                      </td>
                      <td class="num">{fmt(r ? r.subtotal : 0)}</td>
                      <td>
                        <button
                          type="button"
                          class="boton-icono"
                          aria-label={`Quitar ${l.nombre}`}
                          onClick={() => setLineas((ls) => ls.filter((_, j) => j !== i))}
                        >
                          <Trash2 size={16} aria-hidden="true" />
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <div class="total-compra">
            <span>Total compra</span>
            <span class="monto-grande">{fmt(resumen.total)}</span>
          </div>
          {mensaje && <p class="mensaje-ok">{mensaje}</p>}
          {error && <p class="error-form">{error}</p>}
          <button type="button" class="boton boton-primario" disabled={lineas.length === 0 || guardando} onClick={guardar}>
            {guardando ? 'Guardando…' : 'Guardar compra'}
          </button>
        </div>

        <aside class="panel panel-lateral">
          <h3>Por subir</h3>
          <p class="texto-suave">Se registran en la nube al reconectar.</p>
          <ListaPorSubir filas={porSubir} />
          <h3>Compras recientes</h3>
          <ul class="lista-simple lista-acotada">
            {recientes.length === 0 && <li class="texto-suave">Sin compras registradas.</li>}
            {recientes.map((c) => (
              <li key={c.id} class="entrada-reciente">
                <div>
                  <div class="fuerte">
                    #{c.folio ?? '—'} · {c.proveedor ?? 'Sin proveedor'}
                    {Boolean(c.por_subir) && <span class="etiqueta-ambar">por subir</span>}
                  </div>
                  <div class="texto-suave">
                    {c.created_at ? new Date(c.created_at).toLocaleDateString('es-CO') : '—'}
                    {c.numero_factura ? ` · Factura ${c.numero_factura}` : ''}
                  </div>
                </div>
                <span class="fuerte">{fmt(Number(c.total) || 0)}</span>
              </li>
            ))}
          </ul>
        </aside>
      </div>
    </section>
  );
}

export function ListaPorSubir({ filas }: { filas: PorSubir[] }) {
  return (
    <ul class="lista-simple">
      {filas.length === 0 && <li class="texto-suave">Nada pendiente.</li>}
      {filas.map((p) => (
        <li key={p.id}>
          <div>{p.descripcion}</div>
          <div class="texto-suave">
            {fechaHoraCo(p.creada_at)}
            {p.error ? <span class="texto-rosa"> · {p.error}</span> : null}
          </div>
        </li>
      ))}
    </ul>
  );
}

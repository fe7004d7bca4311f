// The product editor: what the user types, sent to the core, which reads and checks it (prices,
// stocks and the picture's address, each named when it can't be taken), files a new category
// and the product in one save and, when editing, sends only what changed.
import { Plus, Trash2 } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { largos } from '../rules/vocabulario';
import { useConsulta } from '../shell/useConsulta';
import { useEnvio } from '../shell/useEnvio';
import { textoError } from './vista';

interface Opcion {
  nombre: string;
  precio: string;
}
export interface ValoresProducto {
  nombre: string;
  codigo_barras: string;
  categoria_id: string | null;
  precio_venta: string;
  precio_ref_usd: string;
  stock_minimo: string;
  stock_inicial: string;
  es_servicio: boolean;
  activo: boolean;
  precio_mayoreo: string;
  precio_ref_usd_mayoreo: string;
  opciones_precio: Opcion[];
  sabores_requeridos: string;
  por_peso: boolean;
  codigo_caja: string;
  principio_activo: string;
  foto_url: string;
}

const VACIO: ValoresProducto = {
  nombre: '',
  codigo_barras: '',
  categoria_id: null,
  precio_venta: '',
  precio_ref_usd: '',
  stock_minimo: '',
  stock_inicial: '',
  es_servicio: false,
  activo: true,
  precio_mayoreo: '',
  precio_ref_usd_mayoreo: '',
  opciones_precio: [],
  sabores_requeridos: '',
  por_peso: false,
  codigo_caja: '',
  principio_activo: '',
  foto_url: '',
};

interface Props {
  id: string | null;
  onClose: () => void;
}

export function DialogoProducto({ id, onClose }: Props) {
  const cats = useConsulta('categoriasInventario');
  const [inicial, setInicial] = useState<ValoresProducto | null>(id ? null : VACIO);
  const [v, setV] = useState<ValoresProducto>(VACIO);
  const [nuevaCategoria, setNuevaCategoria] = useState('');
  const [mas, setMas] = useState(false);
  const { ocupado: guardando, error, setError, correr } = useEnvio();

  useEffect(() => {
    if (!id) return;
    enviar('leerProducto', { id })
      .then((p) => {
        const valores = { ...VACIO, ...p, stock_inicial: '' };
        setInicial(valores);
        setV(valores);
        const extra = p.precio_mayoreo || p.precio_ref_usd_mayoreo || p.opciones_precio.length > 0 ||
          p.sabores_requeridos || p.por_peso || p.codigo_caja || p.principio_activo || p.foto_url;
        setMas(!!extra);
      })
      .catch((e) => setError(textoError(e)));
  }, [id]);

  const poner = <K extends keyof ValoresProducto>(k: K, valor: ValoresProducto[K]) => setV((x) => ({ ...x, [k]: valor }));

  async function guardar(e: Event) {
    e.preventDefault();
    if (!inicial) return;
    await correr(async () => {
      await enviar('guardarFichaProducto', { id, inicial, valores: v, nueva_categoria: nuevaCategoria });
      onClose();
    });
  }

  const numero = (k: keyof ValoresProducto, etiqueta: string, opc: boolean, entero = false, deshabilitado = false) => (
    <label class="campo">
      <span>
        {etiqueta}
        {opc && <span class="opc"> (opc.)</span>}
      </span>
      <input
        type="text"
        inputMode={entero ? 'numeric' : 'decimal'}
        autoComplete="off"
        value={v[k] as string}
        disabled={deshabilitado}
        onInput={(e) => poner(k, e.currentTarget.value as never)}
      />
    </label>
  );

  return (
    <div
      class="fondo-modal"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="dialogo dialogo-producto" role="dialog" aria-modal="true" aria-label={id ? 'Editar producto' : 'Nuevo producto'}>
        <h2>{id ? 'Editar producto' : 'Nuevo producto'}</h2>
        <form noValidate onSubmit={guardar}>
          <div class="formulario-desplazable">
            <label class="campo">
              <span>Nombre</span>
              <input
                required
                value={v.nombre}
                maxLength={largos.nombre}
                placeholder="Ej. Helado de vainilla 1 L"
                onInput={(e) => poner('nombre', e.currentTarget.value)}
                autoFocus
              />
            </label>
            <label class="campo">
              <span>
                Código de barras <span class="opc">(opcional)</span>
              </span>
              <input
                value={v.codigo_barras}
                maxLength={largos.referencia}
                placeholder="Escanéalo o escríbelo"
                onInput={(e) => poner('codigo_barras', e.currentTarget.value)}
              />
            </label>
            <label class="campo">
              <span>Categoría</span>
              <select
                value={v.categoria_id ?? ''}
                onChange={(e) => poner('categoria_id', e.currentTarget.value || null)}
              >
                <option value="">Sin categoría</option>
                {cats.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.nombre}
                  </option>
                ))}
              </select>
              <input
                value={nuevaCategoria}
                maxLength={largos.nombre}
                placeholder="…o escribe una categoría nueva"
                aria-label="Categoría nueva"
                onInput={(e) => setNuevaCategoria(e.currentTarget.value)}
              />
            </label>
            <div class="dos-columnas">
              {numero('precio_venta', 'Precio de venta', false, false, v.es_servicio)}
              {numero('precio_ref_usd', 'Precio ref. USD', true)}
            </div>
            <div class="dos-columnas">
              {numero('stock_minimo', 'Stock mínimo', true, true)}
              {!id && !v.es_servicio ? numero('stock_inicial', 'Stock inicial', true, true) : <span />}
            </div>
            <label class="casilla">
              <input type="checkbox" checked={v.es_servicio} onChange={(e) => poner('es_servicio', e.currentTarget.checked)} />
              No maneja stock (es un servicio)
            </label>
            {id && (
              <label class="casilla">
                <input type="checkbox" checked={v.activo} onChange={(e) => poner('activo', e.currentTarget.checked)} />
                Activo (visible para vender)
              </label>
            )}

            <button type="button" class="boton-texto mas-opciones" onClick={() => setMas(!mas)} aria-expanded={mas}>
              {mas ? 'Menos opciones' : 'Más opciones: mayoreo, opciones de precio, peso, sabores…'}
            </button>
            {mas && (
              <div class="mas-campos">
                <div class="dos-columnas">
                  {numero('precio_mayoreo', 'Precio mayoreo', true)}
                  {numero('precio_ref_usd_mayoreo', 'Mayoreo ref. USD', true)}
                </div>
                <fieldset class="opciones-precio">
                  <legend>Opciones de precio</legend>
                  {v.opciones_precio.map((o, i) => (
                    <div class="opcion-fila" key={i}>
                      <input
                        value={o.nombre}
                        maxLength={largos.nombre}
                        placeholder="Ej. Caja x12"
                        aria-label={`Nombre de la opción ${i + 1}`}
                        onInput={(e) => {
                          const lista = [...v.opciones_precio];
                          lista[i] = { ...o, nombre: e.currentTarget.value };
                          poner('opciones_precio', lista);
                        }}
                      />
                      <input
                        type="text"
                        inputMode="decimal"
                        autoComplete="off"
                        value={o.precio}
                        placeholder="Precio"
                        aria-label={`Precio de la opción ${i + 1}`}
                        onInput={(e) => {
                          const lista = [...v.opciones_precio];
                          lista[i] = { ...o, precio: e.currentTarget.value };
                          poner('opciones_precio', lista);
                        }}
                      />
                      <button
                        type="button"
                        class="boton-icono"
                        aria-label="Quitar opción"
                        onClick={() => poner('opciones_precio', v.opciones_precio.filter((_, j) => j !== i))}
                      >
                        <Trash2 size={16} aria-hidden="true" />
                      </button>
                    </div>
                  ))}
                  <button
                    type="button"
                    class="boton-texto"
                    onClick={() => poner('opciones_precio', [...v.opciones_precio, { nombre: '', precio: '' }])}
                  >
                    <Plus size={14} aria-hidden="true" /> Agregar opción
                  </button>
                </fieldset>
                <div class="dos-columnas">
                  <label class="campo">
                    <span>
                      Código de caja <span class="opc">(opc.)</span>
                    </span>
                    <input value={v.codigo_caja} maxLength={largos.referencia} onInput={(e) => poner('codigo_caja', e.currentTarget.value)} />
                  </label>
                  {numero('sabores_requeridos', 'Sabores a elegir', true, true)}
                </div>
                <label class="campo">
                  <span>
                    Principio activo <span class="opc">(opc.)</span>
                  </span>
                  <input
                    value={v.principio_activo}
                    maxLength={largos.nombre}
                    onInput={(e) => poner('principio_activo', e.currentTarget.value)}
                  />
                </label>
                <label class="campo">
                  <span>
                    Foto (dirección web) <span class="opc">(opc.)</span>
                  </span>
                  <input
                    type="url"
                    value={v.foto_url}
                    maxLength={largos.texto}
                    placeholder="https://…"
                    onInput={(e) => poner('foto_url', e.currentTarget.value)}
                  />
                </label>
                <label class="casilla">
                  <input type="checkbox" checked={v.por_peso} onChange={(e) => poner('por_peso', e.currentTarget.checked)} />
                  Se vende por peso (kg)
                </label>
              </div>
            )}
          </div>
          {error && <p class="error-form">{error}</p>}
          <p class="texto-suave">Se guarda en este equipo y se sube a la nube al reconectar.</p>
          <div class="botones-dialogo">
            <button type="button" class="boton boton-secundario" onClick={onClose}>
              Cancelar
            </button>
            <button type="submit" class="boton boton-primario" disabled={guardando || !inicial}>
              {guardando ? 'Guardando…' : 'Guardar'}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

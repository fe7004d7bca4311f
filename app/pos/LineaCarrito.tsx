// One row of the cart: photo, name, flavours, price links (wholesale, manual price), the
// quantity control and the line total. Everything shown is the core's; the row sends intents.
import { Minus, Package, Plus, X } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';

import { fmt } from '../rules/formato';
import { etiquetaManual, ofreceMayoreo, pistaMayoreo, textoCantidad, type Intento, type LineaVista } from './vender';

interface Props {
  linea: LineaVista;
  activa: boolean;
  visual: boolean;
  mayoreoAuto: boolean;
  /** The units from which the wholesale price applies by itself. */
  mayoreoDesde: number;
  intento: Intento;
  /** The manual price being typed on this row, or null when its field is closed. */
  precioManual: string | null;
  /** Opens (with '') or changes the manual price field of this row. */
  onPrecioManual: (texto: string) => void;
  onConfirmarPrecio: () => void;
  onCancelarPrecio: () => void;
  onCantidad: (l: LineaVista) => void;
}

export function LineaCarrito({ linea: l, activa, visual, mayoreoAuto, mayoreoDesde, intento, precioManual, ...p }: Props) {
  const controles = (
    <div class="precio-controles">
      {l.manual ? (
        <>
          <span class="etiqueta-manual">{etiquetaManual(l)}</span>
          <button type="button" class="enlace" onClick={() => void intento('quitarDescuento', { lineaId: l.id })}>
            quitar
          </button>
        </>
      ) : (
        <>
          {ofreceMayoreo(l, mayoreoAuto) && (
            <button type="button" class="enlace" onClick={() => void intento('elegirMayoreoLinea', { lineaId: l.id })}>
              🏷 Mayoreo {fmt(l.precioMayoreo ?? 0)}
            </button>
          )}
          {precioManual !== null ? (
            <CampoPrecio texto={precioManual} onTexto={p.onPrecioManual} onConfirmar={p.onConfirmarPrecio} onCancelar={p.onCancelarPrecio} />
          ) : (
            !l.libre && (
              <button type="button" class="enlace" onClick={() => p.onPrecioManual('')}>
                ✎ Descuento
              </button>
            )
          )}
        </>
      )}
    </div>
  );
  // Two bands, so the column holds several rows at 1024×700: the name (with the price links in
  // the visual look's narrow column) and the remove button; then the small line (with the links
  // in the classic look), the unit price, the quantity and the line total.
  return (
    <div class={`fila-linea${activa ? ' activa' : ''}`} data-linea={l.id} onClick={() => void intento('activarLinea', { lineaId: l.id })}>
      <span class="foto-linea">{l.fotoUrl ? <img src={l.fotoUrl} alt="" /> : <Package size={18} />}</span>
      <div class="cabeza-linea">
        <strong class="nombre-linea">{l.nombre}</strong>
        {visual && controles}
        <button
          type="button"
          class="quitar-linea"
          title="Quitar"
          aria-label="Quitar"
          onClick={(e) => {
            e.stopPropagation();
            void intento('quitarLinea', { lineaId: l.id });
          }}
        >
          <X size={16} />
        </button>
      </div>
      {l.sabores.length > 0 && (
        <span class="sabores-linea">
          {l.sabores.map((s) => (
            <span key={s} class="chip-sabor">🍨 {s}</span>
          ))}
        </span>
      )}
      <div class="cuerpo-linea">
        <div class="datos-linea">
          <small class="codigo-linea">
            {l.codigo || 'sin código'}
            {!visual && l.stock !== null && ` · ${fmt(l.stock)} en stock`}
            {visual && ` · ${fmt(l.precioUnitario)} c/u`}
            {visual && pistaMayoreo(l, mayoreoAuto, mayoreoDesde) && (
              <span class="pista-mayor"> · {pistaMayoreo(l, mayoreoAuto, mayoreoDesde)}</span>
            )}
          </small>
          {!visual && controles}
        </div>
        {!visual && (
          <div class="columna-precio">
            {(l.mayoreo || l.manual) && <s>{fmt(l.precioLista)}</s>}
            <span>{fmt(l.precioUnitario)}</span>
          </div>
        )}
        <div class="cantidad-linea" onClick={(e) => e.stopPropagation()}>
          <div class="control-cantidad">
            <button type="button" aria-label="Restar" onClick={() => void intento('sumarCantidad', { lineaId: l.id, delta: -1 })}>
              <Minus size={14} />
            </button>
            <button type="button" class="valor-cantidad" title="Escribir la cantidad" onClick={() => p.onCantidad(l)}>
              {textoCantidad(l)}
              {l.porPeso && ' kg'}
            </button>
            <button type="button" aria-label="Sumar" onClick={() => void intento('sumarCantidad', { lineaId: l.id, delta: 1 })}>
              <Plus size={14} />
            </button>
          </div>
          {l.mayoreo && <small class="por-mayor">Por mayor</small>}
        </div>
        <strong class="total-linea">{fmt(l.total)}</strong>
      </div>
    </div>
  );
}

// The manual price of one row: it takes the focus when it opens; Enter confirms, Escape cancels.
function CampoPrecio(props: { texto: string; onTexto: (t: string) => void; onConfirmar: () => void; onCancelar: () => void }) {
  const campo = useRef<HTMLInputElement>(null);
  useEffect(() => campo.current?.focus(), []);
  return (
    <span class="precio-manual">
      $
      <input
        ref={campo}
        type="text"
        inputMode="decimal"
        placeholder="precio"
        aria-label="Precio manual"
        value={props.texto}
        onInput={(e) => props.onTexto(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onConfirmar();
          } else if (e.key === 'Escape') props.onCancelar();
        }}
      />
      <button type="button" class="enlace" onClick={props.onConfirmar}>
        ok
      </button>
      <button type="button" class="enlace" aria-label="Cancelar" onClick={props.onCancelar}>
        ✕
      </button>
    </span>
  );
}

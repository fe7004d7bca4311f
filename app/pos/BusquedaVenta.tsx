// The two ways to find a product on the sale screen: the code field (classic look only), where
// the scanner types, and the name search with its results. The screen owns the fields' refs
// (its keyboard moves the focus) and the typed texts (they outlive a visit to another section).
import { Barcode, ScanBarcode, Search } from 'lucide-preact';
import type { RefObject } from 'preact';

import { fmt } from '../rules/formato';
import { useListaResaltada } from '../shell/useListaResaltada';
import type { Intento } from './vender';

export interface Hallado {
  id: string;
  nombre: string;
  precio_venta: string | number | null;
  codigo_barras: string | null;
  /** Null when the product has no lots: the row shows its barcode instead. */
  stock: number | null;
}

interface Props {
  visual: boolean;
  codigo: string;
  onCodigo: (texto: string) => void;
  onEscanear: () => void;
  campoCodigo: RefObject<HTMLInputElement>;
  busqueda: string;
  onBusqueda: (texto: string) => void;
  campoBusqueda: RefObject<HTMLInputElement>;
  /** Null until the core answers for the text shown: no "Sin resultados" before the search has run. */
  hallados: Hallado[] | null;
  intento: Intento;
  /** Gives the focus back to the code field after a pick. */
  alCodigo: () => void;
}

export function BusquedaVenta(p: Props) {
  const { visual, busqueda, hallados } = p;
  const filas = hallados ?? [];
  // A pick empties the search and gives the focus back to the code field, so the next scan lands.
  const elegir = (h: Hallado) => {
    p.onBusqueda('');
    p.alCodigo();
    void p.intento('agregarProducto', { id: h.id });
  };
  const lista = useListaResaltada({
    cantidad: filas.length,
    alElegir: (i) => elegir(filas[i]),
    reinicio: filas.map((h) => h.id).join(),
  });
  return (
    <>
      {!visual && (
        <form
          class="fila-codigo"
          onSubmit={(e) => {
            e.preventDefault();
            p.onEscanear();
          }}
        >
          <label class="campo-codigo">
            <Barcode size={22} aria-hidden="true" />
            <input
              ref={p.campoCodigo}
              type="text"
              autoComplete="off"
              spellcheck={false}
              placeholder="Escanea o escribe el código…"
              aria-label="Código"
              value={p.codigo}
              onInput={(e) => p.onCodigo(e.currentTarget.value)}
            />
            <span class="etiqueta-enter">Enter · agregar</span>
          </label>
          {/* The scanner types into the field by itself; this button only says so. */}
          <button type="button" class="boton-lector" title="Usa el lector de código" aria-label="Usa el lector de código">
            <ScanBarcode size={22} />
          </button>
        </form>
      )}

      <div class="busqueda-vender">
        <label class="buscador-venta">
          <Search size={18} aria-hidden="true" />
          <input
            ref={p.campoBusqueda}
            type="search"
            autoComplete="off"
            placeholder={visual ? '… o busca por nombre del producto' : '… o busca por nombre o código'}
            aria-label="Buscar producto"
            value={busqueda}
            onInput={(e) => p.onBusqueda(e.currentTarget.value)}
            onKeyDown={(e) => {
              // Enter takes the highlighted row; with none it does nothing here.
              if (!lista.tecla(e) && e.key === 'Enter') e.preventDefault();
            }}
          />
        </label>
        {busqueda.trim() !== '' && (
          <div
            class="resultados-busqueda"
            ref={(el) => {
              lista.lista.current = el;
            }}
          >
            {hallados?.length === 0 ? (
              <p class="sin-resultados">Sin resultados para “{busqueda}”.</p>
            ) : (
              filas.map((h, i) => (
                <button key={h.id} type="button" {...lista.item(i, 'fila-hallado')}>
                  <span>
                    <strong>{h.nombre}</strong>
                    <small>{h.stock !== null ? `${fmt(h.stock)} en stock` : (h.codigo_barras ?? '')}</small>
                  </span>
                  <span class="precio-hallado">{fmt(Number(h.precio_venta) || 0)}</span>
                </button>
              ))
            )}
          </div>
        )}
      </div>
    </>
  );
}

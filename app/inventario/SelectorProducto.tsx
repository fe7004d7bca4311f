// The product picker of purchases, adjustments, counts and movements: the core searches
// the active products (name in any case, barcode as stored) and gives the first 8. The
// arrows and Enter pick from the keyboard, as in the sale screen's name search.
import { Search } from 'lucide-preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

import { useConsulta } from '../shell/useConsulta';
import { useListaResaltada } from '../shell/useListaResaltada';

export interface ProductoElegido {
  id: string;
  nombre: string;
  codigo_barras: string | null;
  /** What an adjustment starts from: the downloaded lots plus this device's unsent changes. */
  stock: number;
  /** The inventory list's stock: the downloaded lots alone. */
  inventario?: number;
  porPeso: boolean;
}

interface Props {
  texto: string;
  onTexto: (t: string) => void;
  onElegir: (p: ProductoElegido) => void;
  placeholder: string;
  conStock?: boolean;
  foco?: boolean;
}

export function SelectorProducto({ texto, onTexto, onElegir, placeholder, conStock = false, foco = false }: Props) {
  const encontrados = useConsulta('selector', { texto });
  const campo = useRef<HTMLInputElement>(null);
  // Before it is painted, so no key typed as soon as the picker shows is lost.
  useLayoutEffect(() => {
    if (foco) campo.current?.focus();
  }, [foco]);
  // The list holds products only: nothing found, no list.
  const abierto = texto.trim() !== '' && encontrados.length > 0;
  const lista = useListaResaltada({
    cantidad: abierto ? encontrados.length : 0,
    alElegir: (i) => onElegir(encontrados[i]),
    reinicio: abierto ? encontrados.map((p) => p.id).join() : '',
  });
  return (
    <div class="selector">
      <label class="buscador">
        <Search size={16} aria-hidden="true" />
        <input
          ref={campo}
          type="search"
          value={texto}
          placeholder={placeholder}
          onInput={(e) => onTexto(e.currentTarget.value)}
          onKeyDown={(e) => {
            // Enter takes the highlighted product; with none it submits nothing.
            if (!lista.tecla(e) && e.key === 'Enter') e.preventDefault();
          }}
          aria-label={placeholder}
        />
      </label>
      {abierto && (
        <ul
          class="selector-lista"
          role="listbox"
          ref={(el) => {
            lista.lista.current = el;
          }}
        >
          {encontrados.map((p, i) => (
            <li key={p.id}>
              <button type="button" {...lista.item(i)}>
                <span>{p.nombre}</span>
                {conStock && <span class="texto-suave">stock {p.stock}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

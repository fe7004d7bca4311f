// The product picker of purchases, adjustments, counts and movements: the core searches
// the active products (name in any case, barcode as stored) and gives the first 8.
import { Search } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';

import { useVista } from './vista';

export interface ProductoElegido {
  id: string;
  nombre: string;
  codigo_barras: string | null;
  stock: number;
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
  const encontrados = useVista('selector', { texto }) ?? [];
  const campo = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (foco) campo.current?.focus();
  }, [foco]);
  const abierto = texto.trim() !== '';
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
          aria-label={placeholder}
        />
      </label>
      {abierto && (
        <ul class="selector-lista" role="listbox">
          {encontrados.length === 0 && <li class="selector-vacio">Sin resultados.</li>}
          {encontrados.map((p) => (
            <li key={p.id}>
              <button type="button" onClick={() => onElegir(p)}>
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

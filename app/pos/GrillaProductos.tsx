// The product grid of the visual look: one card per product, a tap adds it (or asks for its
// flavours). The cards are read by the sale screen, which follows the cart record.
import { fmt } from '../rules/formato';
import { textoSabores, type Intento } from './vender';

export interface Tarjeta {
  id: string;
  nombre: string;
  fotoUrl: string | null;
  sabores: number;
  enCarrito: number;
  activa: boolean;
  desde: boolean;
  precio: number;
  refTexto: string | null;
}

export function GrillaProductos({ tarjetas, intento }: { tarjetas: Tarjeta[]; intento: Intento }) {
  return (
    <div class="grilla-productos">
      {tarjetas.map((t) => (
        <button
          key={t.id}
          type="button"
          tabIndex={-1}
          class={`tarjeta-producto${t.activa ? ' activa' : ''}${t.enCarrito > 0 ? ' en-carrito' : ''}`}
          onClick={() => void intento('agregarProducto', { id: t.id })}
        >
          <span class="foto-tarjeta">
            {t.fotoUrl ? <img src={t.fotoUrl} alt="" loading="lazy" /> : <span class="emoji-tarjeta">🍨</span>}
            {t.sabores > 0 && <span class="sabores-tarjeta">{textoSabores(t.sabores)}</span>}
            {t.enCarrito > 0 && <span class="cantidad-tarjeta">{fmt(t.enCarrito)}</span>}
          </span>
          <span class="nombre-tarjeta">{t.nombre}</span>
          <strong class="precio-tarjeta">{t.desde ? `Desde ${fmt(t.precio)}` : fmt(t.precio)}</strong>
          {t.refTexto && <small class="ref-tarjeta">{t.refTexto}</small>}
        </button>
      ))}
    </div>
  );
}

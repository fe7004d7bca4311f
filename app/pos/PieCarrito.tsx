// The foot of the cart: the customer (chosen, or a RUT/cédula field and a list), the totals,
// the message line and the charge button.
import { User } from 'lucide-preact';

import type { Consultas } from '../puente/contrato.generado';
import { fmt } from '../rules/formato';
import type { Intento, RegistroCarrito } from './vender';

interface Props {
  carrito: RegistroCarrito;
  clientes: Consultas['clientesActivos']['fila'][];
  rut: string;
  onRut: (texto: string) => void;
  /** Shown under the totals; null while a dialog shows it instead. */
  mensaje: string | null;
  intento: Intento;
  /** Gives the focus back to the code field once a customer is chosen. */
  alCodigo: () => void;
  onCobrar: () => void;
}

export function PieCarrito({ carrito, clientes, rut, onRut, mensaje, intento, alCodigo, onCobrar }: Props) {
  const vacio = carrito.lineas.length === 0;
  const { pais } = carrito.funciones;
  return (
    <div class="pie-carrito">
      {!vacio && (
        <div class="cliente-carrito">
          {carrito.cliente ? (
            <div class="cliente-elegido">
              <User size={16} />
              <span>
                <span>
                  <strong>{carrito.cliente.nombre}</strong>
                  {carrito.cliente.rut && ` · ${carrito.cliente.rut}`}
                </span>
                <small>
                  {fmt(carrito.cliente.puntos)} pts · +{fmt(carrito.puntosGanados)}
                </small>
              </span>
              <button type="button" class="enlace" onClick={() => void intento('elegirCliente', { id: null })}>
                quitar
              </button>
            </div>
          ) : (
            <div class="cliente-buscar">
              <input
                type="text"
                autoComplete="off"
                placeholder={pais === 'CL' ? 'RUT del cliente (opcional)' : 'Cédula del cliente (opcional)'}
                value={rut}
                onInput={(e) => onRut(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter') return;
                  e.preventDefault();
                  void intento('buscarClientePorRut', { texto: rut }).then((r) => {
                    if (!r?.listo) return;
                    onRut('');
                    alCodigo();
                  });
                }}
              />
              <select
                aria-label="Elegir cliente"
                value=""
                onChange={(e) => {
                  const id = e.currentTarget.value;
                  e.currentTarget.value = '';
                  if (!id) return;
                  alCodigo();
                  void intento('elegirCliente', { id });
                }}
              >
                <option value="">Elegir…</option>
                {clientes.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.nombre}
                  </option>
                ))}
              </select>
            </div>
          )}
        </div>
      )}

      <dl class="totales">
        <div>
          <dt>Subtotal</dt>
          <dd>{fmt(carrito.subtotal)}</dd>
        </div>
        {carrito.descuento > 0 && (
          <div>
            <dt>Descuento</dt>
            <dd class="descuento">−{fmt(carrito.descuento)}</dd>
          </div>
        )}
        {carrito.ivaTexto !== null && (
          <div>
            <dt>{carrito.ivaTexto}</dt>
            <dd>{fmt(carrito.iva)}</dd>
          </div>
        )}
      </dl>
      <div class="total-pagar">
        <span>Total a pagar</span>
        <strong>{fmt(carrito.total)}</strong>
      </div>
      {carrito.refTexto && <p class="ref-total">{carrito.refTexto}</p>}
      {mensaje && (
        <p class="mensaje-venta aviso aviso-atencion" role="status">
          {mensaje}
        </p>
      )}
      <button type="button" class="boton-cobrar" disabled={vacio} onClick={onCobrar}>
        Cobrar {fmt(carrito.total)} <kbd>F2</kbd>
      </button>
    </div>
  );
}

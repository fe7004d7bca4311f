// The customer window: welcome, the cart with its total while selling, and the thank-you
// with the change for 8 seconds after a sale. It follows the core's record, read at start
// and pushed on every change; a one-second tick ends the thank-you.
import { useEffect, useState } from 'preact/hooks';

import { enHost, enviar, on } from '../puente/cliente';
import { EVENTO_PANTALLA, leerPantallaCliente, modoPantallaCliente } from './pantallaCliente';
import type { EstadoPantallaCliente } from './registros';
import './salida.css';

const LINEAS_VISIBLES = 12;

async function alternarPantallaCompleta() {
  try {
    if (!enHost) throw new Error('fuera del programa');
    const completa = await enviar('plugin:window|is_fullscreen');
    await enviar('plugin:window|set_fullscreen', { value: !completa });
  } catch {
    // outside the program: the page's own full screen, with no way back but Escape
    document.documentElement.requestFullscreen?.().catch(() => undefined);
  }
}

export function PantallaCliente() {
  const [registro, setRegistro] = useState<EstadoPantallaCliente | null>(null);
  const [ahora, setAhora] = useState(() => Date.now());

  useEffect(() => {
    let vivo = true;
    const quitar = on(EVENTO_PANTALLA, (datos) => setRegistro(leerPantallaCliente(datos)));
    enviar('pantallaClienteActual')
      .then((r) => {
        if (vivo) setRegistro((actual) => actual ?? leerPantallaCliente(r));
      })
      .catch((e) => console.warn('pantalla del cliente:', e)); // no record: the welcome shows
    const reloj = window.setInterval(() => setAhora(Date.now()), 1000);
    return () => {
      vivo = false;
      quitar();
      window.clearInterval(reloj);
    };
  }, []);

  const modo = modoPantallaCliente(registro, ahora);
  const negocio = registro?.negocio ?? '';

  return (
    <main class="pantalla-cliente" data-modo={modo} onDblClick={() => void alternarPantallaCompleta()}>
      <header class="pc-cabecera">
        {registro?.logoUrl && (
          <span class="pc-logo">
            <img src={registro.logoUrl} alt="" />
          </span>
        )}
        <span class="pc-negocio">{negocio || 'Murendal'}</span>
      </header>

      {modo === 'venta' && registro && (
        <section class="pc-venta">
          <div class="pc-lineas">
            <h2>Su compra</h2>
            <ul>
              {registro.lineas.slice(-LINEAS_VISIBLES).map((l, i) => (
                <li key={i}>
                  <span class="pc-cantidad">{l.cantidad}×</span>
                  <span class="pc-nombre">{l.nombre}</span>
                  <span class="pc-total-linea">{l.total}</span>
                </li>
              ))}
            </ul>
          </div>
          <div class="pc-resumen">
            <span class="pc-etiqueta">Total</span>
            <span class="pc-total">{registro.total}</span>
            {registro.ref && <span class="pc-ref">{registro.ref}</span>}
          </div>
        </section>
      )}

      {modo === 'gracias' && registro && (
        <section class="pc-centro">
          <h1>¡Gracias por su compra!</h1>
          <p class="pc-total-gracias">Total {registro.total}</p>
          {registro.vuelto && (
            <p class="pc-vuelto">
              Su vuelto: <strong>{registro.vuelto}</strong>
            </p>
          )}
        </section>
      )}

      {modo === 'espera' && (
        <section class="pc-centro">
          <h1>¡Bienvenido!</h1>
          <p class="pc-bienvenida-negocio">{negocio}</p>
        </section>
      )}

      <footer class="pc-pie">Doble clic: pantalla completa</footer>
    </main>
  );
}

// Customers: the form adds one (the core checks and saves it), the list searches the active ones.
import { useState } from 'preact/hooks';

import { enviar } from '../../puente/cliente';
import { largos } from '../../rules/vocabulario';
import { useConsulta } from '../../shell/useConsulta';
import { useEnvio } from '../../shell/useEnvio';
import './ventas.css';

export interface Cliente {
  id: string;
  nombre: string;
  rut: string | null;
  telefono: string | null;
  email: string | null;
  puntos: number;
}

export function PantallaListaClientes() {
  const [nombre, setNombre] = useState('');
  const [rut, setRut] = useState('');
  const [telefono, setTelefono] = useState('');
  const [email, setEmail] = useState('');
  const { ocupado: guardando, error, correr } = useEnvio();
  const [texto, setTexto] = useState('');
  const clientes = useConsulta('listaClientes', { texto });
  const activos = useConsulta('clientesConteo')[0]?.n ?? 0;

  async function agregar(e: Event) {
    e.preventDefault();
    await correr(async () => {
      await enviar('altaCliente', { nombre, rut, telefono, email });
      setNombre('');
      setRut('');
      setTelefono('');
      setEmail('');
    });
  }

  return (
    <section class="contenido-seccion bo bo-clientes">
      <form class="bo-panel bo-form" onSubmit={agregar}>
        <h3>Nuevo cliente</h3>
        <p class="texto-suave">
          Los clientes acumulan <b>1 punto por cada $1.000</b> de compra. Se sube al reconectar.
        </p>
        <div class="bo-rejilla">
          <label class="bo-etiqueta">
            <span>Nombre</span>
            <input class="bo-campo" required value={nombre} maxLength={largos.nombre} onInput={(e) => setNombre(e.currentTarget.value)} />
          </label>
          <label class="bo-etiqueta">
            <span>RUT / Doc.</span>
            <input
              class="bo-campo"
              value={rut}
              maxLength={largos.referencia}
              placeholder="12.345.678-9"
              onInput={(e) => setRut(e.currentTarget.value)}
            />
          </label>
          <label class="bo-etiqueta">
            <span>Teléfono</span>
            <input
              class="bo-campo"
              value={telefono}
              maxLength={largos.referencia}
              onInput={(e) => setTelefono(e.currentTarget.value)} />
          </label>
          <label class="bo-etiqueta">
            <span>Email</span>
            <input
              class="bo-campo"
              type="email"
              value={email}
              maxLength={largos.correo}
              onInput={(e) => setEmail(e.currentTarget.value)} />
          </label>
        </div>
        {error && <p class="bo-error">{error}</p>}
        <button type="submit" class="bo-boton" disabled={guardando}>
          {guardando ? 'Guardando…' : 'Agregar cliente'}
        </button>
      </form>
      <div class="bo-panel">
        <div class="bo-cabecera">
          <h3>Clientes ({activos})</h3>
          <input
            class="bo-campo bo-buscar"
            type="search"
            value={texto}
            placeholder="Buscar…"
            aria-label="Buscar cliente"
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
        </div>
        <ul class="bo-lista">
          {clientes.length === 0 && <li class="texto-suave">{activos === 0 ? 'Aún no hay clientes.' : 'Sin resultados.'}</li>}
          {clientes.map((c) => (
            <li key={c.id}>
              <div>
                <div class="fuerte">{c.nombre}</div>
                <div class="texto-suave">
                  {[c.rut, c.telefono, c.email].filter((x) => x).join(' · ') || 'Sin datos de contacto'}
                </div>
              </div>
              <span class="bo-etiqueta-chica bo-verde">{c.puntos ?? 0} pts</span>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

// Suppliers: the form adds one (the core checks and saves it), the list searches them.
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { largos } from '../rules/vocabulario';
import { useConsulta } from '../shell/useConsulta';
import { useEnvio } from '../shell/useEnvio';
import './inventario.css';

export interface Proveedores {
  n: number;
  filas: { id: string; nombre: string; contacto: string }[];
}

export function PantallaProveedores() {
  const [nombre, setNombre] = useState('');
  const [rut, setRut] = useState('');
  const [telefono, setTelefono] = useState('');
  const [email, setEmail] = useState('');
  const { ocupado: guardando, error, correr } = useEnvio();
  const [texto, setTexto] = useState('');
  const lista = useConsulta('proveedores', { texto }) ?? { n: 0, filas: [] };

  async function agregar(e: Event) {
    e.preventDefault();
    await correr(async () => {
      await enviar('altaProveedor', { nombre, rut, telefono, email });
      setNombre('');
      setRut('');
      setTelefono('');
      setEmail('');
    });
  }

  return (
    <section class="contenido-seccion inv columna-centrada">
      <form class="panel" onSubmit={agregar}>
        <h2 class="titulo-panel">Nuevo proveedor</h2>
        <div class="dos-columnas">
          <label class="campo">
            <span>Nombre</span>
            <input required value={nombre} maxLength={largos.nombre} onInput={(e) => setNombre(e.currentTarget.value)} />
          </label>
          <label class="campo">
            <span>RUT / Doc.</span>
            <input
              value={rut}
              maxLength={largos.referencia}
              placeholder="76.123.456-7"
              onInput={(e) => setRut(e.currentTarget.value)}
            />
          </label>
          <label class="campo">
            <span>Teléfono</span>
            <input value={telefono} maxLength={largos.referencia} onInput={(e) => setTelefono(e.currentTarget.value)} />
          </label>
          <label class="campo">
            <span>Email</span>
            <input type="email" value={email} maxLength={largos.correo} onInput={(e) => setEmail(e.currentTarget.value)} />
          </label>
        </div>
        {error && <p class="error-form">{error}</p>}
        <button type="submit" class="boton boton-primario" disabled={guardando}>
          {guardando ? 'Guardando…' : 'Agregar proveedor'}
        </button>
      </form>

      <div class="panel">
        <div class="lista-cabecera">
          <h2 class="titulo-panel">Proveedores ({lista.n})</h2>
          <input
            class="campo-busqueda"
            type="search"
            value={texto}
            placeholder="Buscar…"
            aria-label="Buscar proveedor"
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
        </div>
        <ul class="lista-simple">
          {lista.filas.length === 0 && (
            <li class="texto-suave">{lista.n === 0 ? 'Aún no hay proveedores.' : 'Sin resultados.'}</li>
          )}
          {lista.filas.map((p) => (
            <li key={p.id}>
              <div class="fuerte">{p.nombre}</div>
              <div class="texto-suave">{p.contacto || 'Sin datos de contacto'}</div>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

// The business's users and its notices, as the last full download left them. Users are
// created and edited in the web back office; notices are only listed here.
import { useConsulta } from '../shell/useConsulta';
import { Encabezado, Tabla } from './Registros';
import { capitalizarPalabras, etiquetaRol, fechaCL, fechaHoraCL, oGuion } from './textos';
import './farmacia.css';

export interface FilaUsuario {
  id: string;
  nombre: string | null;
  rol: string | null;
  activo: number;
  created_at: string | null;
}
export interface FilaNotificacion {
  id: string;
  titulo: string | null;
  detalle: string | null;
  created_at: string | null;
  leida: number;
  para: string | null;
}

export function PantallaUsuarios() {
  const filas = useConsulta('usuariosEquipo');
  return (
    <section class="contenido-seccion registro" data-seccion="usuarios">
      <Encabezado titulo="Usuarios del equipo">
        {filas.length} persona(s) con acceso al sistema. Crear/editar usuarios se hace en la web (con internet).
      </Encabezado>
      <Tabla columnas={['Nombre', 'Rol', 'Estado', 'Desde']} vacio="Sin usuarios sincronizados.">
        {filas.map((f) => (
          <tr key={f.id}>
            <td class="celda-fuerte">{oGuion(f.nombre)}</td>
            <td>
              <span class="insignia-tono tono-rol">{etiquetaRol(f.rol)}</span>
            </td>
            <td>
              {f.activo === 0 ? (
                <span class="texto-suave">Inactivo</span>
              ) : (
                <span class="texto-activo">Activo</span>
              )}
            </td>
            <td class="sin-corte">{fechaCL(f.created_at)}</td>
          </tr>
        ))}
      </Tabla>
    </section>
  );
}

export function PantallaNotificaciones() {
  const filas = useConsulta('notificaciones');
  return (
    <section class="contenido-seccion registro" data-seccion="notificaciones">
      <Encabezado titulo="Notificaciones">
        Avisos del negocio (cierres de caja con diferencia, precios pendientes, etc.).
      </Encabezado>
      {filas.length === 0 ? (
        <p class="lista-vacia">Sin notificaciones.</p>
      ) : (
        <ul class="lista-avisos">
          {filas.map((f) => (
            <li key={f.id} class={f.leida === 0 ? 'tarjeta-aviso no-leida' : 'tarjeta-aviso'}>
              <div class="aviso-cuerpo">
                <strong class="aviso-titulo">
                  {f.leida === 0 && <span class="punto-no-leido" aria-label="Sin leer" />}
                  {oGuion(f.titulo)}
                </strong>
                {f.detalle && <p class="aviso-detalle">{f.detalle}</p>}
              </div>
              <div class="aviso-margen">
                <span>{fechaHoraCL(f.created_at)}</span>
                {f.para && <span class="texto-suave">{capitalizarPalabras(f.para)}</span>}
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

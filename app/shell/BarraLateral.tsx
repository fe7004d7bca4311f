// The back office's sidebar: logo, business button, the menu the core allowed, the sync
// status box and the user box with the sign-out.
import { ChevronDown, LogOut } from 'lucide-preact';
import type { ComponentChildren } from 'preact';

import { SelectorImpresora } from '../output/SelectorImpresora';
import type { Acceso } from './acceso';
import { iconos } from './iconos';
import { Logo } from './Logo';

interface Props {
  negocio: string;
  acceso: Acceso;
  seccion: string;
  /** The user box's state line (lineaUsuario). */
  estado: string;
  onIr: (clave: string) => void;
  onCerrarSesion: () => void;
  children: ComponentChildren; // the status box
}

export function BarraLateral({ negocio, acceso, seccion, estado, onIr, onCerrarSesion, children }: Props) {
  return (
    <aside class="barra-lateral">
      <div class="barra-logo logo-con-marca">
        <Logo size="md" light />
        <span class="marca">Murendal</span>
      </div>
      <button type="button" class="boton-negocio" onClick={() => onIr('config')}>
        <span class="negocio-textos">
          <span class="negocio-nombre">{negocio}</span>
          <span class="negocio-sucursal">Sucursal principal</span>
        </span>
        <ChevronDown size={16} />
      </button>

      <nav class="menu" aria-label="Secciones">
        {acceso.menu.map((g, i) => (
          <div class="menu-grupo" key={i}>
            {g.titulo && <p class="menu-titulo">{g.titulo}</p>}
            {g.secciones.map((s) => {
              const Icono = iconos[s.icono];
              return (
                <button
                  type="button"
                  key={s.clave}
                  class={s.clave === seccion ? 'menu-item activo' : 'menu-item'}
                  aria-current={s.clave === seccion ? 'page' : undefined}
                  onClick={() => onIr(s.clave)}
                >
                  {Icono && <Icono size={17} />}
                  <span>{s.etiqueta}</span>
                </button>
              );
            })}
          </div>
        ))}
      </nav>

      {children}
      <SelectorImpresora />

      <div class="caja-usuario">
        <div class="usuario-fila">
          <span class="insignia">{negocio.slice(0, 2).toUpperCase()}</span>
          <span class="usuario-textos">
            <span class="usuario-nombre">{negocio}</span>
            <span class="usuario-estado">{estado}</span>
          </span>
        </div>
        <button type="button" class="boton-barra boton-salir" onClick={onCerrarSesion}>
          <LogOut size={15} /> Cerrar sesión
        </button>
      </div>
    </aside>
  );
}

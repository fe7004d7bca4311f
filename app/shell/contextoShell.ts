// What the main shell hands every screen, in a module of its own: the router imports the
// screens and the screens read this, so it can live in neither without an import loop.
import { createContext } from 'preact';

import type { Acceso } from './acceso';

/** Who is working, and how to move between sections. */
export interface ContextoShell {
  acceso: Acceso;
  /** The signed-in user's id, null while it is still being looked up. */
  usuarioId: string | null;
  /** The signed-in user's profile name, empty while unknown or when the profile has none. */
  usuarioNombre: string;
  enLinea: boolean;
  /** Opens another section of the menu (only those the access allows are shown). */
  irA: (seccion: string) => void;
}

export const Shell = createContext<ContextoShell | null>(null);

// The strip above a screen that tells what it could not read or do (fallos.ts), each with a
// way to put it away.
import { X } from 'lucide-preact';

import { quitarFallo, useFallos } from './fallos';

export function AvisoFallos() {
  const fallos = useFallos();
  if (fallos.length === 0) return null;
  return (
    <div class="avisos-fallo">
      {fallos.map((f) => (
        <p key={f.id} class="aviso aviso-error aviso-fallo" role="alert">
          {f.texto}
          <button type="button" class="cerrar-aviso" aria-label="Cerrar aviso" onClick={() => quitarFallo(f.id)}>
            <X size={14} aria-hidden="true" />
          </button>
        </p>
      ))}
    </div>
  );
}

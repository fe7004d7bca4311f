// The failure of a print, where the cashier printed: the reason and "Reintentar".
import { Printer, X } from 'lucide-preact';

import type { EstadoImpresion } from './useImpresion';
import './salida.css';

export function AvisoImpresion({ estado }: { estado: EstadoImpresion }) {
  if (!estado.error) return null;
  return (
    <div class="aviso-impresion" role="alert">
      <Printer size={18} />
      <span class="aviso-impresion-texto">{estado.error}</span>
      <button type="button" class="boton boton-primario" disabled={estado.imprimiendo} onClick={estado.reintentar}>
        {estado.imprimiendo ? 'Imprimiendo…' : 'Reintentar'}
      </button>
      <button type="button" class="boton-icono" aria-label="Cerrar aviso" onClick={estado.descartar}>
        <X size={16} />
      </button>
    </div>
  );
}

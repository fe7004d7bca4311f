// Sends a ticket or a quote to the customer's WhatsApp: the core reads the number and
// writes the link; the program hands it to the system (a new tab in browser mode). The
// cashier only presses "Enviar" in WhatsApp.
import { MessageCircle } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { enHost, enviar } from '../puente/cliente';
import { Dialogo } from '../shell/Dialogo';
import type { TicketVenta } from './registros';
import './salida.css';

interface Props {
  ticket?: TicketVenta | null;
  texto?: string | null;
  titulo?: string;
  telefonoInicial?: string;
  pais: 'CL' | 'VE';
  onClose: () => void;
}

const NO_ABRE = 'No se pudo abrir WhatsApp en este equipo.';

export function DialogoWhatsApp({
  ticket,
  texto,
  titulo = 'Enviar ticket por WhatsApp',
  telefonoInicial = '',
  pais,
  onClose,
}: Props) {
  const [telefono, setTelefono] = useState(telefonoInicial);
  const [error, setError] = useState<string | null>(null);
  const [abriendo, setAbriendo] = useState(false);

  const abrir = async () => {
    let enlace: string;
    try {
      const args: Record<string, unknown> = { telefono, pais };
      if (typeof texto === 'string') args.texto = texto;
      else if (ticket) args.ticket = ticket;
      else args.texto = '';
      enlace = await enviar<string>('whatsapp.enlace', args);
    } catch (e) {
      setError(e instanceof Error ? e.message : NO_ABRE); // the number hint, by country
      return;
    }
    if (!enHost) {
      // A new tab; a blocked pop-up is the only failure the page can see.
      if (window.open(enlace, '_blank', 'noopener')) onClose();
      else setError(NO_ABRE);
      return;
    }
    setAbriendo(true);
    try {
      await enviar('abrir_enlace', { url: enlace });
      onClose();
    } catch {
      setError(NO_ABRE); // the host's own text stays out of the cashier's way
    } finally {
      setAbriendo(false);
    }
  };

  return (
    <Dialogo titulo={titulo} onClose={onClose} ancho={360}>
      <form
        class="dialogo-whatsapp"
        onSubmit={(e) => {
          e.preventDefault();
          void abrir();
        }}
      >
        <div class="whatsapp-icono" aria-hidden="true">
          <MessageCircle size={22} />
        </div>
        <p class="texto-dialogo">Se abre WhatsApp con el comprobante listo; solo toca «Enviar».</p>
        <label class="campo">
          <span>Celular del cliente</span>
          <input
            type="tel"
            inputMode="tel"
            autoFocus
            value={telefono}
            placeholder={pais === 'CL' ? '9 1234 5678' : '0412 123 4567'}
            onInput={(e) => {
              setTelefono((e.target as HTMLInputElement).value);
              setError(null);
            }}
          />
        </label>
        {error && <p class="error-whatsapp" role="alert">{error}</p>}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario boton-whatsapp" disabled={abriendo}>
            Abrir WhatsApp
          </button>
        </div>
      </form>
    </Dialogo>
  );
}
